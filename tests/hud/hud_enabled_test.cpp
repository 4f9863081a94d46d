/*
 * Checks when the overlay is wanted, decided from three values passed in, and where its folder
 * lies, which depends on the home directory that each block replaces for its own scope.
 */
#include <gtest/gtest.h>

#include "hud/hud.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace tolvo {
namespace {

// Only an empty switch or exactly "0" leaves the overlay on, so "00" turns it off; "dumb" counts
// in any case but as the whole word.
TEST(HudEnabled, TheSwitchTheTerminalAndItsType) {
  const struct {
    const char* noHud;
    const char* term;
    bool tty;
    bool enabled;
  } cases[] = {
      {"", "xterm-256color", true, true}, {"0", "xterm", true, true},   {"1", "xterm", true, false},
      {"yes", "xterm", true, false},      {"00", "xterm", true, false}, {"", "", true, true},
      {"", "dumb", true, false},          {"", "DUMB", true, false},    {"", "Dumb", true, false},
      {"", "dumber", true, true},         {"", "xterm", false, false},  {"0", "xterm", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideHudEnabled(c.noHud, c.term, c.tty), c.enabled)
        << "TOLVO_NO_HUD=" << c.noHud << " TERM=" << c.term << " tty=" << c.tty;
}

TEST(HudDir, UnderTheHomeDirectory) {
  test::TempDir home;
  {
    test::ScopedEnv env(test::homeAt(home.str()));
    const auto dir = hudDir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, home.path() / ".tolvo" / "hud");
  }
  {
    // The system's own answer is blanked along with both variables, so that no home is left to
    // find.
    const platform::scopedSystemHome none("");
    test::ScopedEnv env(
        std::map<std::string, std::optional<std::string>>{{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
    EXPECT_FALSE(hudDir().ok());
  }
}

}  // namespace
}  // namespace tolvo
