// Computer use on Linux as a user meets it: the real binary in a terminal
// under Xvfb, a scripted service asking for desktop actions, and the
// x11_test_window helper receiving them.
#include <gtest/gtest.h>

#include "platform/child.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// Text content comes back as it stands. Any other kind, such as an array of parts, comes back as
// its JSON, so callers can still search it, and a message without the member gives the JSON of a
// default value.
std::string content(const json::Value& message) {
  const json::Value* value = test::member(message, "content");
  return value && value->kind() == json::Value::Kind::String ? value->asString()
                                                             : json::toJson(value ? *value : json::Value());
}

// The names of the tools offered with a chat request.
std::vector<std::string> offeredTools(const test::mockService& service, std::size_t index) {
  std::vector<std::string> names;
  std::size_t seen = 0;
  for (auto& request : service.requests()) {
    // The path is tested first, so other requests don't advance the count: index 1 is the second
    // chat request, whatever was fetched in between. An index past the last chat request gives an
    // empty list, the same as a request that offers no tools.
    if (!request.path.ends_with("/chat/completions") || seen++ != index) continue;
    const json::Value body = test::parseJson(request.body);
    if (const json::Value* tools = test::member(body, "tools"))
      for (const json::Value& tool : tools->items())
        names.push_back(test::member(*test::member(tool, "function"), "name")->asString());
  }
  return names;
}

class X11Session : public ::testing::Test {
 protected:
  // Skipping or failing fatally here keeps the test body from running, which matters because the
  // bodies use the server and window pointers without checking them.
  void SetUp() override {
    server = std::make_unique<test::Xvfb>(1024, 768);
    if (!server->running()) GTEST_SKIP() << server->problem();
    window = std::make_unique<test::TestWindow>(*server, "Notes", test::windowPlace{100, 100, 400, 300});
    ASSERT_TRUE(window->waitReady()) << "the test window did not come up";
  }

  // With no value for the display, the program is expected to report that DISPLAY is not set. A
  // string is passed on as the X server to use.
  test::PtyOptions options(const std::optional<std::string>& display) {
    test::PtyOptions options;
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["NO_COLOR"] = "1";
    // The tests look for sentences longer than 80 characters as unbroken text, so the terminal is
    // declared wide enough to hold them on one line.
    options.env["COLUMNS"] = "200";
    options.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";  // no powershell
    options.env["DISPLAY"] = display;
    options.workingDir = work.str();
    return options;
  }

  test::TempDir home, work;
  test::mockService service;
  // Members are destroyed in reverse order, so the window goes before the server it was opened on.
  // Keep this order.
  std::unique_ptr<test::Xvfb> server;
  std::unique_ptr<test::TestWindow> window;
};

TEST_F(X11Session, AnApprovedTurnSeesClicksAndTypesThenCtrlCStopsAWait) {
  // The click point is measured from the window's own place. At 100,100 this gives 300,350, which
  // is inside the 400×300 window.
  const int x = window->place().x + 200, y = window->place().y + 250;
  const std::string point = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
  // Replies are queued in the order the program will ask. The first request gets three tool calls,
  // the second carries their results and gets plain text, and the third, from the next prompt,
  // gets the long wait.
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "s1", "computer_screenshot", "{}"),
                                       test::chunk::toolCall(1, "c1", "computer_click", point),
                                       test::chunk::toolCall(2, "t1", "computer_type", R"({"text":"héllo ✓"})")}));
  service.queueChat(test::textReply("Typed it."));
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "w1", "computer_wait", R"({"seconds":10})")}));

  test::PtySession session(options(server->display()));
  ASSERT_TRUE(session.waitFor("computer tools found")) << session.output();
  ASSERT_TRUE(session.waitFor("> ")) << session.output();

  session.type("write in the notes\r");
  // The question names the click although the screenshot is the first call. A single answer then
  // covers the turn: the typing that follows the click is expected to go through without another
  // question.
  ASSERT_TRUE(session.waitFor("Allow Tolvo to control your mouse and keyboard for this turn? Next: left click at " +
                              std::to_string(x) + "," + std::to_string(y) + "."))
      << session.output();
  session.type("y\r");
  ASSERT_TRUE(session.waitFor("Typed it.", 30s)) << session.output();
  // A prompt at the start of a line shows that the turn is over and input is accepted again.
  ASSERT_TRUE(session.waitFor("\r\n> ")) << session.output();

  // The click and the text reached the window.
  const std::vector<std::string> pressed = window->waitForLines("press ", 1);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(test::logField(pressed[0], "x"), x);
  EXPECT_EQ(test::logField(pressed[0], "y"), y);
  std::string typed;
  // One key line is expected for each character, not each byte: "héllo ✓" has 7 characters but
  // takes 10 bytes in UTF-8.
  for (const std::string& line : window->waitForLines("key ", 7)) typed += test::keyText(line);
  EXPECT_EQ(typed, "héllo ✓");

  // The model saw the screenshot with its mapping, and the results.
  EXPECT_EQ(offeredTools(service, 0).size(), 18u) << "the seven workspace tools and the eleven computer tools";
  // Request 1 is the follow-up that carries the tool results. The size must be asserted before the
  // entries up to index 6 are read.
  const std::vector<json::Value> second = test::chatMessages(service, 1);
  ASSERT_EQ(second.size(), 7u);  // system, user, assistant, the screenshot's result and image, click, typing
  // Searching backwards from position 0 matches only a prefix, so the rest of the file name is
  // left open.
  EXPECT_EQ(content(second[3]).rfind("Saved " + home.str() + "/.tolvo/screenshots/screen-", 0), 0u)
      << content(second[3]);
  // The image has the size given to Xvfb, so image and screen coordinates agree one to one here.
  EXPECT_NE(content(second[3]).find("image of the 1024×768 screen is attached"), std::string::npos);
  // The entire message is searched as JSON because it carries an image as well as text. A failure
  // prints only the first 400 bytes, to keep the image data out of the log.
  const std::string shot = json::toJson(second[4]);
  EXPECT_NE(shot.find("The image is 1024×768 and covers screen x 0..1024, y 0..768"), std::string::npos)
      << shot.substr(0, 400);
  EXPECT_EQ(content(second[5]), "Left click at " + std::to_string(x) + "," + std::to_string(y) + ".");
  EXPECT_EQ(content(second[6]),
            "Typed into the focused window. Take a screenshot if the field should show the result.");

  session.type("wait a moment\r");
  // The interrupt is sent only after the tool's name is on the screen, so it lands in the
  // ten-second wait and not before the call.
  ASSERT_TRUE(session.waitFor("computer_wait", 20s)) << session.output();
  session.interrupt();
  ASSERT_TRUE(session.waitFor("Stopped.", 20s)) << session.output();
  ASSERT_TRUE(session.waitFor("\r\n> ")) << session.output();
  // Requests 0 and 1 belong to the first turn and request 2 fetched the wait. Request 3 would have
  // carried the wait's result, so it must not exist.
  EXPECT_EQ(test::chatMessages(service, 3).size(), 0u) << "a stopped turn asks nothing more";

  // Ctrl-D at an empty prompt ends the input, and the program is expected to leave with status 0.
  session.type("\x04");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST_F(X11Session, WithoutADisplayTheHeaderAndComputerSayWhyAndNoComputerToolIsOffered) {
  service.queueChat(test::textReply("Hello."));
  test::PtySession session(options(std::nullopt));
  ASSERT_TRUE(session.waitFor("agent mode on · computer tools are not available on this machine · /help for commands"))
      << session.output();
  ASSERT_TRUE(session.waitFor("> ")) << session.output();
  session.type("/computer on\r");
  // The setting itself still turns on. The reason comes on the next line and names both ways to a
  // desktop that were tried, which is why the search path in options() matters.
  ASSERT_TRUE(
      session.waitFor("computer use → on — screenshot, click, type, keys\r\n  computer tools are not available on "
                      "this machine: no X display (DISPLAY is not set) and no powershell on the search path"))
      << session.output();
  session.type("hello\r");
  ASSERT_TRUE(session.waitFor("Hello.", 20s)) << session.output();
  // Switching computer use on beforehand must not add tools: 7 are offered here, against 18 when a
  // display is present.
  EXPECT_EQ(offeredTools(service, 0).size(), 7u) << "the workspace tools only";
  session.type("\x04");
  EXPECT_EQ(session.waitExit(), 0);
}

// The X libraries are loaded when a turn looks for a desktop, never linked:
// the program starts on machines that have none.
TEST(X11Libraries, TheProgramNeedsNoneToStart) {
  const auto readelf = platform::findOnSearchPath("readelf");
  if (!readelf) GTEST_SKIP() << "readelf is not installed (binutils)";
  test::ProgramRun run;
  run.args = {"--dynamic", TOLVO_BINARY};
  const test::ProgramResult needed = test::runProgram(readelf->string(), run);
  ASSERT_EQ(needed.status, 0) << needed.err;
  // At least one needed library must be listed, or the checks for absent names below would pass on
  // empty output.
  EXPECT_NE(needed.out.find("(NEEDED)"), std::string::npos) << needed.out;
  // These are substring searches, so a longer name such as libxcb-xtest is caught by libxcb too.
  for (const char* library : {"libxcb", "libX11", "libXtst", "libXext"})
    EXPECT_EQ(needed.out.find(library), std::string::npos) << library << " is linked:\n" << needed.out;
}

}  // namespace
}  // namespace tolvo
