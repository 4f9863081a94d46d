/*
 * Pins the text form of the sandbox modes from both sides: the name of a mode parses back to that
 * mode, letter case aside, and other text fails with a message that quotes it.
 */
#include "sandbox/sandbox_mode.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(SandboxMode, EachNameReadsBackAsItsMode) {
  for (const sandboxMode mode : {sandboxMode::off, sandboxMode::ask, sandboxMode::automatic, sandboxMode::preview}) {
    const auto parsed = parseSandboxMode(sandboxModeName(mode));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, mode);
  }
  // The round trip would pass with any spelling, so the word users type is fixed here as well.
  EXPECT_EQ(sandboxModeName(sandboxMode::automatic), "auto");
}

TEST(SandboxMode, NamesAreReadInAnyLetterCase) {
  const auto parsed = parseSandboxMode("AUTO");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, sandboxMode::automatic);
}

TEST(SandboxMode, AnythingElseIsAnErrorNamingTheModes) {
  // Near misses: the enumerator's own spelling, a space on either side and a cut-off "off" show
  // that the text is neither trimmed nor matched by its beginning.
  for (const char* name : {"", "automatic", "on", " auto", "auto ", "of"}) {
    const auto parsed = parseSandboxMode(name);
    ASSERT_FALSE(parsed) << name;
    EXPECT_EQ(parsed.error().message,
              std::string("the sandbox mode is off, ask, auto or preview, not \"") + name + "\"");
  }
}

}  // namespace
}  // namespace tolvo
