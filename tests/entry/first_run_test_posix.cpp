// The first run in a real terminal, against a scripted service.
#include <gtest/gtest.h>

#include "core/config.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

TEST(FirstRun, InATerminalAsksThenStartsTheSession) {
  test::TempDir home;
  test::mockService service;
  test::PtyOptions options;
  options.env = test::cleanEnv(home.str());
  options.env["TOLVO_BASE_URL"] = service.baseURL();
  // Keeps colour codes out of the output, where they could break up the phrases waited for below.
  options.env["NO_COLOR"] = "1";
  options.workingDir = home.str();
  test::PtySession session(options);
  // Each wait comes before the typing that answers it, so no key is sent ahead of its question.
  ASSERT_TRUE(session.waitFor("No API key yet — two quick answers.")) << session.output();
  ASSERT_TRUE(session.waitFor("Tolvo base URL")) << session.output();
  // Enter in a terminal sends a carriage return, not a newline. Alone it accepts the address
  // offered, and the connection message below shows that this was the scripted service.
  session.type("\r");
  ASSERT_TRUE(session.waitFor("API key (paste the key from /platform): ")) << session.output();
  session.type("tv_typed\r");
  ASSERT_TRUE(session.waitFor("Connected — 2 models available")) << session.output();
  ASSERT_TRUE(session.waitFor("> ")) << session.output();
  session.type("/quit\r");
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_EQ(parseConfig(home.read(".tolvo/config.json")).APIKey, "tv_typed");
}

}  // namespace
}  // namespace tolvo
