#pragma once
// What the overlay tests of both platforms look at: the home directory whose
// .tolvo/hud folder holds the protocol files, the folder put on PATH for the
// stand-in overlay, and the stand-in's control folder (its journal and id).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace tolvo::test {

class OverlayFiles {
 protected:
  std::filesystem::path hudPath() const { return home.path() / ".tolvo" / "hud"; }
  std::string hudFile(const char* name) const { return readFile(hudPath() / name); }
  bool hudFileExists(const char* name) const { return std::filesystem::exists(hudPath() / name); }
  std::string journal() const { return readFile(control.path() / "journal"); }
  bool journalHas(const std::string& line) const { return journal().find(line + "\n") != std::string::npos; }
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

  TempDir home;
  TempDir tools;
  TempDir control;
};

}  // namespace tolvo::test
