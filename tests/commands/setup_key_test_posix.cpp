// The key is never on screen: setup in a real terminal turns the echo off
// for that one answer and back on afterwards, also when Ctrl+C ends it.
#include <gtest/gtest.h>

#include "core/config.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace tolvo {
namespace {

class SetupInATerminal : public ::testing::Test {
 protected:
  test::TempDir home;
  test::mockService service;

  // Brings setup to the key question with the echo already off. The tests type only after this
  // returns, since whatever reaches the terminal earlier would be shown on the screen.
  std::unique_ptr<test::PtySession> startAtTheKeyQuestion() {
    test::PtyOptions options;
    options.env = test::cleanEnv(home.str());
    options.env["TOLVO_BASE_URL"] = service.baseURL();
    options.env["NO_COLOR"] = "1";
    options.args = {"setup"};
    options.workingDir = home.str();
    auto session = std::make_unique<test::PtySession>(options);
    EXPECT_TRUE(session->waitFor("Tolvo base URL")) << session->output();
    EXPECT_TRUE(session->echoing()) << "the base URL is shown as it is typed";
    // An empty answer is enough to leave the base URL question.
    session->type("\r");
    EXPECT_TRUE(session->waitFor("API key (paste the key from /platform): ")) << session->output();
    // Polled, so that the check also holds when the prompt appears a moment before the echo goes
    // off.
    EXPECT_TRUE(test::waitUntil([&] { return !session->echoing(); })) << "the key is not shown as it is typed";
    return session;
  }
};

TEST_F(SetupInATerminal, TheKeyIsNotShownWhileTyped) {
  auto session = startAtTheKeyQuestion();
  session->type("tv_secret_typed\r");
  // With the echo off the user's own Enter is not shown, so the line break before the result has
  // to come from the program.
  ASSERT_TRUE(session->waitFor("\r\n  ✓ Connected — 2 models available"))
      << "the answer's line still ends" << session->output();
  EXPECT_EQ(session->waitExit(), 0);
  EXPECT_EQ(session->output().find("tv_secret_typed"), std::string::npos) << session->output();
  EXPECT_TRUE(session->echoing()) << "typing is shown again";
  // What stayed off the screen must still have been read whole and saved.
  EXPECT_EQ(parseConfig(home.read(".tolvo/config.json")).APIKey, "tv_secret_typed");
}

TEST_F(SetupInATerminal, CtrlCAtTheKeyQuestionEndsTheProgramWithTypingShownAgain) {
  auto session = startAtTheKeyQuestion();
  session->type("tv_half");
  // The interrupt arrives with half a key typed: the echo has to come back although the signal
  // ends the program, and the typed half must not appear.
  session->interrupt();
  EXPECT_EQ(session->waitExit(), -1) << "ended by the signal, as before";
  EXPECT_TRUE(session->echoing()) << "the terminal is not left without echo";
  EXPECT_EQ(session->output().find("tv_half"), std::string::npos) << session->output();
}

}  // namespace
}  // namespace tolvo
