/*
 * Drives a session against a fresh temporary directory and checks both results of a write: the
 * merged status held in memory, read through last(), and the JSON text left in the state file.
 * Several cases write more than one status in a row, because a later write replaces some fields
 * and keeps others from before. The closing cases cover a directory that does not exist and the
 * two ways of deleting files.
 */
#include "hud/hud_session.h"

#include <gtest/gtest.h>

#include <string>

#include "hud/hud_state.h"
#include "platform/child.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// A status with the given action fields; everything else zero or absent.
hudStatus action(std::string name, std::string detail, int x, int y, int seq, std::int64_t startedAt = 0) {
  // Positional, so the values follow the field order of the struct. Pid 0 leaves the session to
  // fill in its own, and nullopt leaves an earlier hidden value standing.
  return {true, 0, std::move(name), std::move(detail), x, y, seq, std::nullopt, startedAt};
}

hudStatus hiddenOnly(bool hidden) { return {true, 0, "", "", 0, 0, 0, hidden, 0}; }

class HudSessionFiles : public ::testing::Test {
 protected:
  std::string state() const { return test::readFile(session.statePath); }
  std::string pid() const { return std::to_string(platform::currentProcessId()); }

  test::TempDir dir;
  hudState overlay;  // the owner a session reports its end to
  // Built from dir and overlay, so it must stay declared after both: members are initialised in
  // declaration order and destroyed in reverse.
  hudSession session{dir.path(), overlay};
};

TEST_F(HudSessionFiles, PathsAreTheProtocolFilesOfTheDirectory) {
  EXPECT_EQ(session.statePath, dir.path() / "state.json");
  EXPECT_EQ(session.stopPath, dir.path() / "stop");
  EXPECT_EQ(session.readyPath, dir.path() / "ready");
  EXPECT_EQ(session.ackPath, dir.path() / "ack");
  EXPECT_EQ(session.logPath, dir.path() / "hud.log");
}

TEST_F(HudSessionFiles, AWriteGivingOnlyHiddenKeepsTheRest) {
  session.write(action("Moving the pointer", "640, 360", 640, 360, 3, 1718000000));
  session.write(hiddenOnly(true));
  EXPECT_EQ(
      state(),
      R"({"active":true,"pid":)" + pid() +
          R"(,"action":"Moving the pointer","detail":"640, 360","x":640,"y":360,"seq":3,"hidden":true,"startedAt":1718000000})");
  // Hidden stays until a write gives it again.
  session.write(action("Typing", "12 characters", 0, 0, 4));
  // The 0, 0 point, the absent hidden and the zero start time keep the earlier values, while
  // action, detail and seq 4 replace theirs.
  EXPECT_EQ(
      state(),
      R"({"active":true,"pid":)" + pid() +
          R"(,"action":"Typing","detail":"12 characters","x":640,"y":360,"seq":4,"hidden":true,"startedAt":1718000000})");
}

TEST_F(HudSessionFiles, ThePointIsKeptOnlyWhenBothCoordinatesAreZero) {
  session.write(action("", "", 640, 360, 0, 1));
  session.write(action("", "", 0, 0, 0));
  EXPECT_EQ(session.last().X, 640);
  EXPECT_EQ(session.last().Y, 360);
  // One nonzero coordinate makes the pair count as given, so X drops from 640 to 0 and the JSON
  // then leaves x out.
  session.write(action("", "", 0, 20, 0));
  EXPECT_EQ(session.last().X, 0);
  EXPECT_EQ(session.last().Y, 20);
  EXPECT_EQ(state(), R"({"active":true,"pid":)" + pid() + R"(,"y":20,"startedAt":1})");
}

TEST_F(HudSessionFiles, FillsPidAndStartTimeButNeverActive) {
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  session.write(action("Starting", "", 0, 0, 0));
  const hudStatus first = session.last();
  EXPECT_EQ(first.PID, platform::currentProcessId());
  // The time before the write is cut to whole seconds, so both may be equal; the 60 seconds above
  // leave room for a slow machine.
  EXPECT_GE(first.StartedAt, before);
  EXPECT_LE(first.StartedAt, before + 60);

  // Active is taken as given and turns false, while the empty action and the zero start time keep
  // what was there.
  session.write(hudStatus{});
  const hudStatus last = session.last();
  EXPECT_FALSE(last.Active);
  EXPECT_EQ(last.Action, "Starting");
  EXPECT_EQ(last.StartedAt, first.StartedAt);
  EXPECT_FALSE(last.Hidden.has_value());
}

TEST_F(HudSessionFiles, TheStateFileIsReplacedWholeWithNoTemporaryLeft) {
  for (int seq = 1; seq <= 20; ++seq) session.write(action("", "", 0, 0, seq, 9));
  EXPECT_EQ(state(), R"({"active":true,"pid":)" + pid() + R"(,"seq":20,"startedAt":9})");
  EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp"));
#ifndef _WIN32
  // The mask drops special bits such as set-uid, so only the nine read, write and execute bits are
  // compared.
  EXPECT_EQ(fs::status(session.statePath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(HudSessionFiles, AFailedWriteIsIgnoredButRemembered) {
  // With its parent folders absent the write cannot create its file, yet it must not throw and
  // last() must still move on.
  hudSession target(dir.path() / "missing" / "dir", overlay);
  target.write(action("Typing", "", 0, 0, 0, 3));
  EXPECT_EQ(target.last().Action, "Typing");
  EXPECT_FALSE(fs::exists(target.statePath));
}

TEST_F(HudSessionFiles, RemovingFilesKeepsTheScriptAndTheLog) {
  for (const char* name : {"state.json", "state.json.tmp", "stop", "ready", "ack", "hud.ps1", "hud.log"})
    dir.write(name, "x");
  // This call leaves the temporary file behind; removeFiles below takes that one too.
  session.deleteProtocolFiles();
  EXPECT_TRUE(fs::exists(dir.path() / "state.json.tmp"));
  session.removeFiles();
  for (const char* gone : {"state.json", "state.json.tmp", "stop", "ready", "ack"})
    EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
  for (const char* kept : {"hud.ps1", "hud.log"}) EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
  session.removeFiles();  // nothing left to delete: no complaint
}

}  // namespace
}  // namespace tolvo
