// Computer use as a user meets it: the real binary in a terminal, a scripted
// service asking for desktop actions, and the fake PowerShell as the desktop.
#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/tool_bench.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// Returns a string member as it is and anything else as JSON, so a missing member becomes "null"
// and a failed comparison prints something readable.
std::string text(const json::Value& message, const char* name) {
  const json::Value* value = test::member(message, name);
  return value && value->kind() == json::Value::Kind::String ? value->asString()
                                                             : json::toJson(value ? *value : json::Value());
}

// The four queued replies are used in order, two for each user turn: one that asks for tools and
// one that closes the turn. Request 1 therefore carries the results of the first turn's tools, and
// request 3 carries the refusal of the second turn.
TEST(ComputerSession, ApprovalOncePerTurnAndTheScreenshotReachesTheModel) {
  test::TempDir home, work;
  test::FakeDesktop desktop;
  test::mockService service;
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "m1", "computer_move", R"({"x":10,"y":20})"),
                                       test::chunk::toolCall(1, "s1", "computer_screenshot", "{}")}));
  service.queueChat(test::textReply("Moved and looked."));
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "computer_click", R"({"x":1,"y":2})")}));
  service.queueChat(test::textReply("Not clicking then."));

  test::PtyOptions options;
  options.env = test::serviceEnv(home.str(), service.baseURL());
  // Colour codes or a line break inside the question would keep waitFor from finding it as one
  // piece of text, so colour is off and the terminal is wider than the question.
  options.env["NO_COLOR"] = "1";
  options.env["COLUMNS"] = "200";
  options.workingDir = work.str();
  test::PtySession session(options);
  ASSERT_TRUE(session.waitFor("> ")) << session.output();

  session.type("move the pointer and look\r");
  ASSERT_TRUE(
      session.waitFor("Allow Tolvo to control your mouse and keyboard for this turn? Next: move the pointer "
                      "to 10,20. The aurora banner stops it at any time. [y/N]"))
      << session.output();
  session.type("y\r");
  ASSERT_TRUE(session.waitFor("Moved and looked.", 20s)) << session.output();
  // Waits for the next prompt, so that the second message is not typed while the first turn is
  // still finishing.
  ASSERT_TRUE(session.waitFor("\r\n> ")) << session.output();

  const std::vector<json::Value> second = test::chatMessages(service, 1);
  ASSERT_EQ(second.size(), 6u);  // system, user, assistant, two tool results, the screenshot
  EXPECT_EQ(text(second[3], "content"), "Pointer moved to 10,20.");
  EXPECT_EQ(text(second[4], "content").rfind("Saved " + home.str() + "/.tolvo/screenshots/screen-", 0), 0u)
      << text(second[4], "content");
  EXPECT_EQ(text(second[5], "role"), "user");
  // The screenshot travels as a user message of its own after the tool results. Its size is the
  // 1920x1080 screen scaled to a width of 1568: 1080 × 1568 / 1920 = 882.
  const std::string shot = json::toJson(second[5]);
  EXPECT_NE(shot.find("Screenshot after computer_screenshot. The image is 1568×882 and covers screen x 0..1920"),
            std::string::npos)
      << shot.substr(0, 400);
  EXPECT_NE(shot.find("data:image/jpeg;base64,"), std::string::npos);

  session.type("now click\r");
  ASSERT_TRUE(session.waitFor("Next: left click at 1,2.", 20s)) << session.output();
  session.type("n\r");
  ASSERT_TRUE(session.waitFor("Not clicking then.", 20s)) << session.output();
  const std::vector<json::Value> fourth = test::chatMessages(service, 3);
  ASSERT_FALSE(fourth.empty());
  EXPECT_EQ(text(fourth.back(), "content"),
            "The user declined computer control for this turn. Stop and ask them to allow it if they want you to "
            "continue.");

  // Read after both turns, so the exact count also shows that the refused click ran no script.
  const std::vector<std::string> scripts = desktop.scripts();
  ASSERT_EQ(scripts.size(), 5u);  // move, capture, screen size, pointer, active window; no click
  EXPECT_NE(scripts[0].find("[TPointer]::SetCursorPos(10, 20)"), std::string::npos);
  EXPECT_NE(scripts[1].find("CopyFromScreen"), std::string::npos);

  // Ctrl+D on an empty prompt ends the input, and the program must leave with code 0.
  session.type("\x04");
  EXPECT_EQ(session.waitExit(), 0);
}

}  // namespace
}  // namespace tolvo
