// Which kept sessions a directory is offered, and which ones pruning keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "store/session_list.h"
#include "store/session_paths.h"
#include "store/session_pruning.h"
#include "store/transcript_writer.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "support/wine_win.h"
#endif

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeptSessions : public ::testing::Test {
 protected:
  test::TempDir home;
  fs::path dir = home.path() / "sessions";
  fs::file_time_type now = fs::file_time_type::clock::now();

  // A session begun in `workingDir`, last written `age` ago.
  void keep(const std::string& id, const std::string& workingDir, std::vector<Message> messages,
            fs::file_time_type::duration age) {
    transcriptWriter writer(transcriptPath(dir, id), {transcriptVersion, id, workingDir, "m", "", "1.2.7"});
    for (const Message& message : messages) ASSERT_TRUE(writer.append(message));
    fs::last_write_time(transcriptPath(dir, id), now - age);
  }
  std::vector<std::string> ids(const std::vector<sessionSummary>& sessions) {
    std::vector<std::string> out;
    for (const sessionSummary& session : sessions) out.push_back(session.id);
    return out;
  }
  std::vector<std::string> left() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A compacted session is still labelled by the request it began with, not
// by the summary that stands in its place.
TEST_F(KeptSessions, ACompactedSessionIsLabelledByItsFirstRequest) {
  const std::string id = "20261201-090000-abcd";
  {
    transcriptWriter writer(transcriptPath(dir, id), {transcriptVersion, id, "/work/a", "m", "", "1.2.7"});
    ASSERT_TRUE(writer.append(makeMessage("system", "prompt")));
    ASSERT_TRUE(writer.append(makeMessage("user", "add the --quiet option\nand a test")));
    ASSERT_TRUE(writer.append(makeMessage("assistant", "done")));
    ASSERT_TRUE(writer.replace(1, 3,
                               {makeMessage("user", "[The earlier part of this conversation was condensed]"),
                                makeMessage("assistant", "ok")}));
  }
  const auto sessions = listSessions(dir, "/work/a", 10);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].firstUserLine, "add the --quiet option");
}

TEST_F(KeptSessions, ADirectoryIsOfferedOnlyItsOwnSessionsNewestFirst) {
  const Message system = makeMessage("system", "prompt");
  keep("20261201-090000-aaaa", "/work/a", {system, makeMessage("user", "first line\nsecond line")}, 3h);
  keep("20261202-090000-bbbb", "/work/a", {system, makeMessage("user", "", {"data:image/jpeg;base64,x"})}, 1h);
  keep("20261203-090000-cccc", "/work/b", {system, makeMessage("user", "elsewhere")}, 0h);
  keep("20261204-090000-dddd", "/work/a", {system, makeMessage("user", "a"), makeMessage("assistant", "b")}, 2h);
  keep("20261205-090000-eeee", "/work/a/sub", {system, makeMessage("user", "below")}, 0h);
  fs::create_directories(dir);
  std::ofstream(dir / "20261206-090000-ffff.jsonl") << "damaged\n";
  std::ofstream(dir / "notes.jsonl") << "not a session\n";

  const auto sessions = listSessions(dir, "/work/a", 10);
  EXPECT_EQ(ids(sessions),
            (std::vector<std::string>{"20261202-090000-bbbb", "20261204-090000-dddd", "20261201-090000-aaaa"}));
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].firstUserLine, "(an image)");
  EXPECT_EQ(sessions[1].firstUserLine, "a");
  EXPECT_EQ(sessions[1].messages, 2u);
  EXPECT_EQ(sessions[2].firstUserLine, "first line");
  EXPECT_EQ(sessions[2].messages, 1u);
  EXPECT_EQ(ids(listSessions(dir, "/work/a", 1)), (std::vector<std::string>{"20261202-090000-bbbb"}));
  EXPECT_TRUE(listSessions(dir, "/work/c", 10).empty());
  EXPECT_TRUE(listSessions(home.path() / "missing", "/work/a", 10).empty());
}

TEST_F(KeptSessions, AnIdFindsItsSessionWhateverItsDirectoryAndNothingElse) {
  keep("20261203-090000-cccc", "/work/b", {makeMessage("user", "x")}, 0h);
  EXPECT_EQ(findSession(dir, "20261203-090000-cccc"), transcriptPath(dir, "20261203-090000-cccc"));
  for (const char* other : {"20261203-090000-cccd", "../sessions/20261203-090000-cccc", "", "20261203-090000-CCCC",
                            "20261203-090000-cccc.jsonl"})
    EXPECT_FALSE(findSession(dir, other)) << other;
}

TEST(SessionIds, ANewIdBeginsWithItsStartInUtcAndHasTheIdShape) {
  const auto start = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + 1h + 50min + 7s;
  const std::string id = newSessionId(start);
  EXPECT_TRUE(id.starts_with("20261217-015007-")) << id;
  EXPECT_TRUE(isSessionId(id)) << id;
  EXPECT_EQ(utcTimestamp(start), "2026-12-17T01:50:07Z");
}

TEST_F(KeptSessions, PruningKeepsTheNewestWithinCountAgeAndSizeAndAlwaysTheSessionInUse) {
  const struct {
    const char* name;
    pruneRule rule;
    const char* keepId;
    std::vector<std::string> left;
  } cases[] = {
      {"all fit",
       {100, 24h * 60, 1u << 30},
       "",
       {"20261201-000000-0001.jsonl", "20261202-000000-0002.jsonl", "20261203-000000-0003.jsonl",
        "20261203-000000-0003.undo"}},
      {"count",
       {2, 24h * 30, 1u << 30},
       "",
       {"20261202-000000-0002.jsonl", "20261203-000000-0003.jsonl", "20261203-000000-0003.undo"}},
      {"age", {100, 48h, 1u << 30}, "", {"20261203-000000-0003.jsonl", "20261203-000000-0003.undo"}},
      {"size", {100, 24h * 30, 8000}, "", {"20261203-000000-0003.jsonl", "20261203-000000-0003.undo"}},
      {"in use", {1, 1h, 1}, "20261201-000000-0001", {"20261201-000000-0001.jsonl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    const Message big = makeMessage("user", std::string(5000, 'x'));
    keep("20261201-000000-0001", "/w", {big}, 24h * 40);
    keep("20261202-000000-0002", "/w", {big}, 24h * 2 + 1h);
    keep("20261203-000000-0003", "/w", {big}, 1h);
    fs::create_directories(undoCopiesPath(dir, "20261203-000000-0003"));
    std::ofstream(undoCopiesPath(dir, "20261203-000000-0003") / "1-1") << std::string(1000, 'y');
    pruneSessions(dir, c.rule, c.keepId, now);
    EXPECT_EQ(left(), c.left);
  }
}

// Only what is named like a session is a session: every other file and
// folder stays, however old or large.
TEST_F(KeptSessions, PruningRemovesOnlyWhatIsNamedLikeASession) {
  fs::create_directories(dir);
  const std::vector<std::string> others = {"notes.jsonl",
                                           "20261201-000000-001.jsonl",
                                           "20261201-000000-0001.json",
                                           "20261201-000000-0001.txt",
                                           "backup.undo",
                                           "README"};
  for (const std::string& name : others) {
    std::ofstream(dir / name) << std::string(1000, 'x');
    fs::last_write_time(dir / name, now - 24h * 400);
  }
  keep("20261201-000000-0001", "/w", {makeMessage("user", "old")}, 24h * 400);
  EXPECT_EQ(pruneSessions(dir, {1, 24h, 1}, "", now), 1u);
  std::vector<std::string> expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left(), expected);
}

// Each limit keeps exactly as many as it allows: at the limit all stay, one
// over it the oldest goes.
TEST_F(KeptSessions, PruningStopsExactlyAtEachLimit) {
  const std::vector<std::string> ids = {"20261201-000000-0001", "20261202-000000-0002", "20261203-000000-0003"};
  constexpr std::uintmax_t sessionBytes = 1000;
  // Whole seconds, which every file system keeps exactly: an age exactly at
  // the limit must stay exactly at it.
  const fs::file_time_type at(std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()));
  const auto keepThree = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::ofstream(transcriptPath(dir, ids[i])) << std::string(sessionBytes, 'x');
      fs::last_write_time(transcriptPath(dir, ids[i]), at - 1h * static_cast<int>(ids.size() - i));
    }
  };
  const auto newest = [&](std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = ids.size() - count; i < ids.size(); ++i) names.push_back(ids[i] + ".jsonl");
    return names;
  };
  const struct {
    const char* name;
    pruneRule rule;
    std::size_t left;
  } cases[] = {
      {"count below", {2, 24h, 1u << 30}, 2},
      {"count at", {3, 24h, 1u << 30}, 3},
      {"count above", {4, 24h, 1u << 30}, 3},
      {"size one byte short", {100, 24h, 3 * sessionBytes - 1}, 2},
      {"size at", {100, 24h, 3 * sessionBytes}, 3},
      {"size one byte over", {100, 24h, 3 * sessionBytes + 1}, 3},
      {"age of the second oldest", {100, 2h, 1u << 30}, 2},
      {"age at the oldest", {100, 3h, 1u << 30}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepThree();
    EXPECT_EQ(pruneSessions(dir, c.rule, "", at), ids.size() - c.left);
    EXPECT_EQ(left(), newest(c.left));
  }
}

TEST_F(KeptSessions, UndoCopiesWithoutATranscriptArePrunedByTheSameRule) {
#ifdef _WIN32
  if (test::underWine()) GTEST_SKIP() << "Wine cannot set the time of a folder";
#endif
  for (const auto& [id, age] : {std::pair{"20261101-000000-0001", 24h * 40}, std::pair{"20261216-000000-0002", 1h}}) {
    fs::create_directories(undoCopiesPath(dir, id));
    std::ofstream(undoCopiesPath(dir, id) / "1-1") << "copy";
    fs::last_write_time(undoCopiesPath(dir, id), now - age);
  }
  EXPECT_EQ(pruneSessions(dir, {}, "", now), 1u);
  EXPECT_EQ(left(), std::vector<std::string>{"20261216-000000-0002.undo"});
}

}  // namespace
}  // namespace tolvo
