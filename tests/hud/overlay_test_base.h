#pragma once
// What the overlay tests of both platforms share: the home directory whose
// .tolvo/hud folder holds the protocol files, the folder put on PATH for the
// stand-in overlay, the stand-in's control folder (its journal and id), and a
// clean turn with colour off around each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "hud/hud.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "terminal/palette.h"

namespace tolvo::test {

class OverlayTestBase : public ::testing::Test {
 protected:
  OverlayTestBase() { setColourEnabled(false); }
  ~OverlayTestBase() override { setColourEnabled(savedColour_); }
  void TearDown() override { overlay.hudClose(); }

  // The environment of a test: home and the stand-in's settings, the given
  // search path and terminal type, the overlay not switched off.
  std::map<std::string, std::optional<std::string>> overlayEnv(const std::string& path,
                                                               std::optional<std::string> term) const {
    auto values = homeAt(home.str());
    values["PATH"] = path;
    values["TERM"] = std::move(term);
    values["TOLVO_NO_HUD"] = std::nullopt;
    values["FAKE_OVERLAY_CONTROL"] = control.str();
    values["FAKE_OVERLAY_MODE"] = std::nullopt;
    values["FAKE_OVERLAY_TICK_MS"] = std::nullopt;
    return values;
  }

  std::filesystem::path hudPath() const { return home.path() / ".tolvo" / "hud"; }
  std::string hudFile(const char* name) const { return readFile(hudPath() / name); }
  bool hudFileExists(const char* name) const { return std::filesystem::exists(hudPath() / name); }
  std::string journal() const { return readFile(control.path() / "journal"); }
  bool journalHas(const std::string& line) const { return journal().find(line + "\n") != std::string::npos; }
  // Waits for the stand-in to note `line`; when it does not, says what it
  // noted and logged instead and whether an overlay is running at all.
  ::testing::AssertionResult noted(const std::string& line) const {
    if (waitUntil([&] { return journalHas(line); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the overlay never noted \"" << line << "\"; its journal:\n"
                                         << journal() << "its log:\n"
                                         << hudFile("hud.log") << "ready file: " << hudFileExists("ready");
  }
  // The id the running stand-in wrote, once it has.
  int fakePid() const {
    waitUntil([&] { return !control.read("pid").empty(); });
    return std::stoi(control.read("pid"));
  }
  void forgetFakePid() const { std::filesystem::remove(control.path() / "pid"); }

  void expectProtocolFilesGone() const {
    for (const char* gone : {"state.json", "state.json.tmp", "stop", "ready", "ack"})
      EXPECT_FALSE(hudFileExists(gone)) << gone;
    for (const char* kept : {"hud.ps1", "hud.log"}) EXPECT_TRUE(hudFileExists(kept)) << kept;
  }

  // The overlay under test, as a session owns it.
  hudOverlay overlay;
  TempDir home;
  TempDir tools;
  TempDir control;

 private:
  bool savedColour_ = colourEnabled();
};

}  // namespace tolvo::test
