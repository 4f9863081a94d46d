// The program in a real terminal: colour follows the terminal and NO_COLOR.
#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

// Runs the program to its end and returns all it printed. Waiting for the exit first makes the
// output complete, and status 1 is expected because no key can be asked for.
std::string firstRunBanner(std::optional<std::string> noColor) {
  test::TempDir home;
  test::PtyOptions options;
  options.env = test::cleanEnv(home.str());
  options.env["NO_COLOR"] = std::move(noColor);
  options.stdinNotAConsole = true;  // output is the terminal, input is not
  test::PtySession session(options);
  EXPECT_EQ(session.waitExit(), 1);
  return session.output();
}

TEST(Terminal, BannerIsColouredOnATerminal) {
  const std::string screen = firstRunBanner(std::nullopt);
  EXPECT_NE(screen.find("\033[38;2;216;251;80m⏺ \033[0m"), std::string::npos) << screen;
  // Bold and colour are applied one inside the other and each adds its own reset, hence the two at
  // the end.
  EXPECT_NE(screen.find("\033[1m\033[38;2;241;240;234mTolvo Code\033[0m\033[0m"), std::string::npos) << screen;
}

// An empty value counts as not set, so colour stays on.
TEST(Terminal, EmptyNoColorStillColours) { EXPECT_NE(firstRunBanner("").find('\033'), std::string::npos); }

TEST(Terminal, NoColorRemovesEveryEscapeSequence) {
  const std::string screen = firstRunBanner("1");
  // The plain banner must be present first, since an empty screen would also contain no escape
  // sequence.
  EXPECT_NE(screen.find("⏺ Tolvo Code · terminal agent"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\033'), std::string::npos) << screen;
}

}  // namespace
}  // namespace tolvo
