// The computer tools on a real X server: Xvfb with the x11_test_window
// helper, which logs the input it receives and draws known colours. Every
// tool runs through its handler, as the turn loop runs it, against the
// desktop the program chooses on this machine.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "computer/computer_handlers.h"
#include "computer/screenshot_tool.h"
#include "desktop/desktop_choice.h"
#include "desktop/x11_display.h"
#include "desktop/x11_windows.h"
#include "images/image_decoder.h"
#include "platform/child.h"
#include "support/image_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"
#include "support/xvfb.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr int screenWidth = 1280, screenHeight = 800;
// The dash and the ê take UTF-8 titles through listing and focusing, and focusFirst searches with
// a capital Ê.
const std::string firstTitle = "Tolvo test — fenêtre";

// Modifier bits of an X event's state.
constexpr long shiftMask = 1, controlMask = 4, mod1Mask = 8, mod4Mask = 64, button1Mask = 0x100;
// Keeps the low eight bits, which hold Shift, Lock, Control and Mod1 to Mod5. The button bits
// start at 0x100 and are cut off, so a held button cannot upset a comparison of modifiers.
constexpr long modifierBits = 0xFF;

// The colour blocks x11_test_window draws, in window coordinates.
struct colourBlock {
  int x, y, width, height;
  std::uint8_t r, g, b;
};
// Gaps of 20 pixels separate the blocks: the first ends at x 139 and the second starts at 160, so
// a point at 150 shows the background.
constexpr colourBlock blocks[] = {
    {20, 20, 120, 80, 255, 0, 0},
    {160, 20, 120, 80, 0, 200, 0},
    {300, 20, 120, 80, 0, 0, 255},
    {20, 120, 120, 80, 255, 220, 0},
};

// The range runs from the left Shift keysym to the right Hyper one. A line without a keysym counts
// as 0 and is therefore not a modifier.
bool isModifierKey(const std::string& line) {
  const long symbol = test::logField(line, "keysym").value_or(0);
  return symbol >= 0xFFE1 && symbol <= 0xFFEE;
}

// Gives each test its own X server, one test window and the desktop chosen for them. Members are
// destroyed in reverse order of declaration, so the desktop and the window go while their server
// still runs, and the temporary home goes last.
class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::Xvfb>(screenWidth, screenHeight);
    // A machine where the server cannot run skips these tests instead of failing them.
    if (!server->running()) GTEST_SKIP() << server->problem();
    // DISPLAY must name the new server before chooseDesktop runs, since the choice depends on it.
    env.emplace(std::map<std::string, std::optional<std::string>>{
        {"DISPLAY", server->display()}, {"HOME", home.str()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    window = std::make_unique<test::TestWindow>(*server, firstTitle, test::windowPlace{100, 80, 640, 400});
    // The tests click and type into this window, so it has to be up before they start.
    ASSERT_TRUE(window->waitReady()) << "the test window did not come up";
    choice = chooseDesktop(stop);
    ASSERT_TRUE(choice.usable()) << choice.missing;
  }

  // Dereferences choice.desktop, so no tool can be run after a test has emptied choice, as the
  // typing test does at its end.
  toolContext context() { return {false, approval.prompt(), stop, hud, *choice.desktop, turn, home.path()}; }
  toolResult run(toolResult (*tool)(const toolArgs&, const toolContext&), const std::string& arguments) {
    return tool(test::args(arguments), context());
  }

  // A window point as screen coordinates.
  int sx(int x) const { return window->place().x + x; }
  int sy(int y) const { return window->place().y + y; }
  // With the window at 100,80, the point 50,260 becomes x 150 and y 340.
  std::string at(int x, int y) const { return "\"x\":" + std::to_string(sx(x)) + ",\"y\":" + std::to_string(sy(y)); }

  // The key lines of a window but those of modifier keys, once there are `count`.
  static std::vector<std::string> keys(const test::TestWindow& target, std::size_t count) {
    std::vector<std::string> found;
    test::waitUntil(
        [&] {
          // Each look starts again from the full log, so lines found earlier must go or they would
          // be counted twice. The log is never cleared between cases either, which is why callers
          // pass the total expected so far and not the number of new keys.
          found.clear();
          for (const std::string& line : target.lines())
            if (line.rfind("key ", 0) == 0 && !isModifierKey(line)) found.push_back(line);
          return found.size() >= count;
        },
        std::chrono::seconds(20));
    // After a timeout this returns what has arrived, and the size check in the caller reports the
    // shortage.
    return found;
  }

  void focusFirst() {
    const toolResult focused = run(focusTool, R"({"title":"FENÊTRE"})");
    // An ASSERT here leaves only this helper. The failure is recorded, but the calling test
    // carries on.
    ASSERT_TRUE(focused.ok) << focused.text;
    EXPECT_EQ(focused.text, "Focused \"" + firstTitle + "\". Typing and key presses now go there.");
  }

  test::TempDir home;
  std::unique_ptr<test::Xvfb> server;
  std::optional<test::ScopedEnv> env;
  std::unique_ptr<test::TestWindow> window;
  turnState turn;
  test::RecordingHud hud;
  // Watches turn, so it has to be declared after it: members are initialised in the order they
  // stand here.
  stopCheck stop{turn};
  test::ScriptedApproval approval;
  desktopChoice choice;
};

TEST_F(X11Desktop, ClicksLandWhereAskedWithTheirButton) {
  // X numbers the buttons left, middle, right, so the right one is 3 and the middle one 2. The
  // empty word in the first case leaves the argument out and thereby tests the default.
  const struct {
    const char* button;
    int number;
    int x, y;
    const char* label;
  } cases[] = {
      {"", 1, 50, 260, "Left click"},
      {"right", 3, 200, 300, "Right click"},
      {"middle", 2, 340, 330, "Middle click"},
  };
  // Counts the presses of all cases so far, because the window's log keeps growing; the newest
  // press is then the last line.
  std::size_t presses = 0;
  for (const auto& c : cases) {
    const std::string button = *c.button ? std::string(",\"button\":\"") + c.button + "\"" : "";
    const toolResult clicked = run(clickTool, "{" + at(c.x, c.y) + button + "}");
    ASSERT_TRUE(clicked.ok) << clicked.text;
    EXPECT_EQ(clicked.text,
              std::string(c.label) + " at " + std::to_string(sx(c.x)) + "," + std::to_string(sy(c.y)) + ".");
    const std::vector<std::string> pressed = window->waitForLines("press ", ++presses);
    ASSERT_EQ(pressed.size(), presses) << c.label;
    EXPECT_EQ(test::logField(pressed.back(), "button"), c.number) << pressed.back();
    EXPECT_EQ(test::logField(pressed.back(), "x"), sx(c.x)) << pressed.back();
    EXPECT_EQ(test::logField(pressed.back(), "y"), sy(c.y)) << pressed.back();
    // No modifier may be held during a plain click.
    EXPECT_EQ(*test::logField(pressed.back(), "state") & modifierBits, 0) << pressed.back();
    EXPECT_EQ(window->waitForLines("release ", presses).size(), presses) << "every press is released";
  }
}

TEST_F(X11Desktop, DoubleClicksHoldTheirModifierThroughBothClicksOnly) {
  // The words map to the X masks as ctrl to Control, alt to Mod1 and cmd to Mod4. An X event
  // carries the modifier state from just before it, so the key must be down before the first press
  // for both presses to show the mask.
  const struct {
    const char* word;
    long mask;
  } cases[] = {{"shift", shiftMask}, {"ctrl", controlMask}, {"alt", mod1Mask}, {"cmd", mod4Mask}};
  std::size_t presses = 0;
  for (const auto& c : cases) {
    const toolResult clicked =
        run(clickTool, "{" + at(60, 250) + ",\"click_count\":2,\"modifiers\":[\"" + c.word + "\"]}");
    ASSERT_TRUE(clicked.ok) << clicked.text;
    EXPECT_EQ(clicked.text,
              std::string(c.word) + "+double click at " + std::to_string(sx(60)) + "," + std::to_string(sy(250)) + ".");
    presses += 2;
    const std::vector<std::string> pressed = window->waitForLines("press ", presses);
    ASSERT_EQ(pressed.size(), presses) << c.word;
    for (std::size_t i = presses - 2; i < presses; ++i) {
      EXPECT_EQ(test::logField(pressed[i], "button"), 1) << pressed[i];
      EXPECT_EQ(*test::logField(pressed[i], "state") & modifierBits, c.mask) << c.word << ": " << pressed[i];
    }
  }
  // The modifiers were let go: a plain click carries none.
  ASSERT_TRUE(run(clickTool, "{" + at(60, 250) + "}").ok);
  const std::vector<std::string> pressed = window->waitForLines("press ", presses + 1);
  ASSERT_EQ(pressed.size(), presses + 1);
  EXPECT_EQ(*test::logField(pressed.back(), "state") & modifierBits, 0) << pressed.back();
}

TEST_F(X11Desktop, DragsPressMoveInTwelveStepsAndRelease) {
  // The way is 360 across and 120 down, so each of the twelve steps is exactly 30 by 10 pixels and
  // no rounding enters the expected path.
  const int x1 = sx(50), y1 = sy(250), x2 = sx(410), y2 = sy(370);
  const toolResult dragged = run(dragTool, "{\"x1\":" + std::to_string(x1) + ",\"y1\":" + std::to_string(y1) +
                                               ",\"x2\":" + std::to_string(x2) + ",\"y2\":" + std::to_string(y2) + "}");
  ASSERT_TRUE(dragged.ok) << dragged.text;
  // Waiting for the release first matters: it is the last event of the drag, so once it is logged
  // the press and the motions before it are there too, and the later waits need to ask for only
  // one line.
  const std::vector<std::string> released = window->waitForLines("release ", 1);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(test::logField(released[0], "x"), x2);
  EXPECT_EQ(test::logField(released[0], "y"), y2);

  const std::vector<std::string> pressed = window->waitForLines("press ", 1);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(test::logField(pressed[0], "x"), x1);
  EXPECT_EQ(test::logField(pressed[0], "y"), y1);
  std::vector<std::pair<long, long>> path, expected;
  // Motions without the left button held are left out, such as the move to the start point before
  // the press.
  for (const std::string& line : window->waitForLines("motion ", 1))
    if (*test::logField(line, "state") & button1Mask)
      path.emplace_back(*test::logField(line, "x"), *test::logField(line, "y"));
  // Step 1 lies 30,10 from the start and step 12 is the end point itself; the start is not
  // repeated as a motion.
  for (int i = 1; i <= 12; ++i) expected.emplace_back(x1 + (x2 - x1) * i / 12, y1 + (y2 - y1) * i / 12);
  EXPECT_EQ(path, expected);

  // Refused with the same words as on the PowerShell desktop, so the caller sees no difference
  // between the two.
  const toolResult same = run(dragTool, R"({"x1":5,"y1":5,"x2":5,"y2":5})");
  EXPECT_FALSE(same.ok);
  EXPECT_EQ(same.text, "the drag start and end are the same point");
}

TEST_F(X11Desktop, MovesThePointerAndReadsItBack) {
  // The first point lies inside the test window and the other two outside. The last is the bottom
  // right pixel, 1279,799, the farthest place the pointer can reach on this screen.
  for (const auto& [x, y] :
       {std::pair{sx(300), sy(300)}, std::pair{5, 7}, std::pair{screenWidth - 1, screenHeight - 1}}) {
    const toolResult moved = run(moveTool, "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}");
    ASSERT_TRUE(moved.ok) << moved.text;
    EXPECT_EQ(moved.text, "Pointer moved to " + std::to_string(x) + "," + std::to_string(y) + ".");
    const toolResult info = run(screenInfoTool, "{}");
    ASSERT_TRUE(info.ok) << info.text;
    // The whole text is compared, so it also shows that the part about the active window is left
    // out when there is none.
    EXPECT_EQ(info.text, "Screen 1280x800 cursor " + std::to_string(x) + "," + std::to_string(y))
        << "no window has the focus yet";
    const pointerSpot spot = choice.desktop->pointerPosition();
    EXPECT_TRUE(spot.known);
    EXPECT_EQ(spot.x, x);
    EXPECT_EQ(spot.y, y);
  }
  // Of the three targets only the first is over the window, so the first motion it logs must be
  // that point.
  const std::vector<std::string> motions = window->waitForLines("motion ", 1);
  ASSERT_FALSE(motions.empty());
  EXPECT_EQ(test::logField(motions[0], "x"), sx(300));
  EXPECT_EQ(test::logField(motions[0], "y"), sy(300));
  EXPECT_EQ(choice.desktop->displaySize().width, screenWidth);
  EXPECT_EQ(choice.desktop->displaySize().height, screenHeight);
}

TEST_F(X11Desktop, ScrollsTurnTheWheelByWholeNotches) {
  // X reports the wheel as button presses, 4 for up and 5 for down, and a positive amount scrolls
  // down. The notches are the amount over 120 with the fraction cut, but at least one: 240 gives
  // 2, -50 gives 1 and -360 gives 3.
  const struct {
    const char* arguments;
    int button;
    std::size_t notches;
    const char* text;
  } cases[] = {
      {"\"amount\":240", 5, 2, "Scrolled 240 pixels."},
      {"\"amount\":-50", 4, 1, "Scrolled -50 pixels."},
      {"\"amount\":-360", 4, 3, "Scrolled -360 pixels."},
  };
  std::size_t presses = 0;
  for (const auto& c : cases) {
    const toolResult scrolled = run(scrollTool, "{" + at(320, 300) + "," + c.arguments + "}");
    ASSERT_TRUE(scrolled.ok) << scrolled.text;
    EXPECT_EQ(scrolled.text, c.text);
    presses += c.notches;
    const std::vector<std::string> pressed = window->waitForLines("press ", presses);
    ASSERT_EQ(pressed.size(), presses) << c.arguments;
    for (std::size_t i = presses - c.notches; i < presses; ++i) {
      EXPECT_EQ(test::logField(pressed[i], "button"), c.button) << pressed[i];
      EXPECT_EQ(test::logField(pressed[i], "x"), sx(320)) << pressed[i];
    }
  }
  // A slower second look: no extra notch arrived after the last case.
  ASSERT_TRUE(run(clickTool, "{" + at(320, 300) + "}").ok);
  EXPECT_EQ(test::logField(window->waitForLines("press ", presses + 1).back(), "button"), 1);
}

TEST_F(X11Desktop, KeysAndShortcutsArriveWithTheirModifiers) {
  focusFirst();
  // The keysym is the one that results once the modifiers apply: ctrl+shift+t arrives as capital
  // T, and shift+1 as the exclamation mark. A bare "!" must bring its own Shift and so arrives
  // exactly like shift+1, while é comes without any. As on the PowerShell desktop, hyper is
  // dropped and its key still sent.
  const struct {
    const char* key;
    long keysym;
    long mask;
  } cases[] = {
      {"ctrl+shift+t", 'T', shiftMask | controlMask},
      {"enter", 0xFF0D, 0},
      {"  RETURN ", 0xFF0D, 0},
      {"alt+a", 'a', mod1Mask},
      {"cmd+v", 'v', mod4Mask},
      {"escape", 0xFF1B, 0},
      {"pagedown", 0xFF56, 0},
      {"shift+1", '!', shiftMask},
      {"!", '!', shiftMask},
      {"é", 0xE9, 0},
      {"hyper+a", 'a', 0},
  };
  std::size_t pressed = 0;
  for (const auto& c : cases) {
    const toolResult result = run(keyTool, std::string(R"({"key":")") + c.key + "\"}");
    ASSERT_TRUE(result.ok) << c.key << ": " << result.text;
    // Modifier keys are filtered out by keys, so each shortcut adds one line however many
    // modifiers it holds.
    const std::vector<std::string> lines = keys(*window, ++pressed);
    ASSERT_EQ(lines.size(), pressed) << c.key;
    EXPECT_EQ(test::logField(lines.back(), "keysym"), c.keysym) << c.key << ": " << lines.back();
    EXPECT_EQ(*test::logField(lines.back(), "state") & modifierBits, c.mask) << c.key << ": " << lines.back();
  }
  const toolResult unknown = run(keyTool, R"({"key":"f5"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "unknown key \"f5\" — try enter, tab, escape, arrows, or a single letter");
}

// The keyboard mapping of the display, read on a connection of its own.
std::vector<xcb_keysym_t> keyboardMapping(const std::string& name) {
  Result<std::unique_ptr<x11Display>> display = x11Display::open(name);
  // An empty mapping stands for a failed reading. The caller must check that its first one is not
  // empty, since two failed readings would compare equal.
  if (!display) return {};
  const xcbLibrary& xcb = (*display)->xcb();
  xcb_connection_t* connection = (*display)->connection();
  const xcb_setup_t& setup = (*display)->setup();
  // Asks for the whole keycode range with both ends included, hence the + 1: a range from 8 to 255
  // holds 248 codes.
  const xcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb.xcb_get_keyboard_mapping_reply(
      connection,
      xcb.xcb_get_keyboard_mapping(connection, setup.min_keycode,
                                   static_cast<std::uint8_t>(setup.max_keycode - setup.min_keycode + 1)),
      nullptr));
  if (!reply) return {};
  const xcb_keysym_t* symbols = xcb.xcb_get_keyboard_mapping_keysyms(reply.get());
  // The symbols lie inside the reply, which is released on return, so they are copied into the
  // vector here.
  return {symbols, symbols + xcb.xcb_get_keyboard_mapping_keysyms_length(reply.get())};
}

TEST_F(X11Desktop, TypesAnyTextAndGivesLentKeysBack) {
  // Taken before anything is typed, as the state that the server must come back to.
  const std::vector<xcb_keysym_t> before = keyboardMapping(server->display());
  ASSERT_FALSE(before.empty());
  focusFirst();
  std::size_t typed = 0;
  // Both texts mix characters found on common keyboards with others such as ✓ and Chinese, which
  // have no key and can be typed only by giving them an unused one for a while. The second text
  // runs on the same desktop, after the first has already borrowed keys.
  for (const std::string text : {"héllo ✓ ünïcode", "Tolvo: A+B=C! ~ 你好, мир €"}) {
    const toolResult result = run(typeTool, R"({"text":")" + text + "\"}");
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, "Typed into the focused window. Take a screenshot if the field should show the result.");
    // Key lines come one for each character and not for each byte: "é" is two bytes long but adds
    // a single line.
    const std::size_t characters = utf8::length(text);
    const std::vector<std::string> lines = keys(*window, typed + characters);
    ASSERT_EQ(lines.size(), typed + characters);
    std::string arrived;
    // Starts at the lines of this text, as the log still holds those of the one before.
    for (std::size_t i = typed; i < lines.size(); ++i) arrived += test::keyText(lines[i]);
    EXPECT_EQ(arrived, text);
    typed += characters;
  }
  // Must be read while the desktop still exists, because its end gives the keys back.
  EXPECT_NE(keyboardMapping(server->display()), before) << "the characters without a key borrowed spare keys";
  // Drops the desktop, and with it the borrowed keys; the next reading finds the mapping restored
  // only if this cleanup reached the server.
  choice = {};
  EXPECT_EQ(keyboardMapping(server->display()), before) << "the spare keys are empty again";
}

TEST_F(X11Desktop, ListsWindowsAndFocusesByPartOfTheTitle) {
  // Opened after the first window, so it lies in front and is listed first.
  test::TestWindow second(*server, "Second window", {800, 500, 200, 150});
  ASSERT_TRUE(second.waitReady());

  const toolResult listed = run(windowsTool, "{}");
  ASSERT_TRUE(listed.ok) << listed.text;
  // The first entry stands without the two blanks of an unmarked line, just as in the PowerShell
  // list.
  EXPECT_EQ(listed.text, "* = active window\n200x150+800+500  Second window\n  640x400+100+80  " + firstTitle)
      << "front to back, none active yet";

  const toolResult focused = run(focusTool, R"({"title":"  SECOND "})");
  ASSERT_TRUE(focused.ok) << focused.text;
  EXPECT_EQ(focused.text, "Focused \"Second window\". Typing and key presses now go there.");
  EXPECT_EQ(choice.desktop->activeWindow(), "Second window");
  // The message and the title could both be right while the keyboard went elsewhere, so a real key
  // press has to show up in the log of the second window.
  ASSERT_TRUE(run(keyTool, R"({"key":"x"})").ok);
  const std::vector<std::string> lines = keys(second, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(test::keyText(lines[0]), "x");

  focusFirst();
  const toolResult again = run(windowsTool, "{}");
  EXPECT_EQ(again.text, "* = active window\n* 640x400+100+80  " + firstTitle + "\n  200x150+800+500  Second window")
      << "the focused window came to the front";
  const toolResult info = run(screenInfoTool, "{}");
  // Only the end is compared, since this test does not set the pointer whose position stands
  // before it.
  EXPECT_TRUE(info.text.ends_with("; active window \"" + firstTitle + "\"")) << info.text;

  const toolResult missing = run(focusTool, R"({"title":"nothing here"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "no window title contains \"nothing here\" — run computer_windows to see what is open");
}

TEST_F(X11Desktop, UnderAWindowManagerItsHintsNameAndActivateWindows) {
  const auto manager = platform::findOnSearchPath("evilwm");
  // The manager is an optional program, so its absence skips the test and does not fail it.
  if (!manager) GTEST_SKIP() << "no window manager to test with (apt-get install evilwm)";
  test::XProgram running(*server, manager->string(), {"-fn", "fixed"});
  Result<std::unique_ptr<x11Display>> display = x11Display::open(server->display());
  ASSERT_TRUE(display) << display.error().message;
  // Waits until the manager's own list holds enough windows. Each entry is a 32-bit window id, so
  // a count of 2 needs 8 bytes.
  const auto managed = [&](std::size_t count) {
    return test::waitUntil(
        [&] {
          const auto clients = (*display)->readProperty((*display)->root(), (*display)->atom("_NET_CLIENT_LIST"), 64);
          return clients && clients->bytes.size() >= count * 4;
        },
        std::chrono::seconds(30));
  };
  // The first window was open before the manager started and has to be taken over; the second
  // opens under it. Both ways into the list are covered by waiting for each in turn.
  ASSERT_TRUE(managed(1)) << "the window manager did not take the test window";
  test::TestWindow second(*server, "Second window", {800, 500, 200, 150});
  ASSERT_TRUE(second.waitReady());
  ASSERT_TRUE(managed(2)) << "the window manager did not take the second window";
  // Some managers focus the window under the pointer. From the corner the pointer cannot interfere
  // with the focus that the tool sets.
  ASSERT_TRUE(run(moveTool, R"({"x":1,"y":1})").ok) << "the pointer away from both windows";

  const toolResult listed = run(windowsTool, "{}");
  ASSERT_TRUE(listed.ok) << listed.text;
  // Only the titles are looked for here, since a manager may place, frame and stack windows in its
  // own way.
  EXPECT_NE(listed.text.find("  Second window"), std::string::npos) << listed.text;
  EXPECT_NE(listed.text.find("  " + firstTitle), std::string::npos) << listed.text;

  const struct {
    const char* part;
    const std::string title;
    // Each case types into its own window and reads that window's log, so a key sent to the wrong
    // one is missed here.
    const test::TestWindow& window;
    const char* key;
  } cases[] = {{"second", "Second window", second, "x"}, {"fenêtre", firstTitle, *window, "y"}};
  for (const auto& c : cases) {
    const toolResult focused = run(focusTool, std::string(R"({"title":")") + c.part + "\"}");
    ASSERT_TRUE(focused.ok) << focused.text;
    EXPECT_EQ(focused.text, "Focused \"" + c.title + "\". Typing and key presses now go there.");
    EXPECT_EQ(choice.desktop->activeWindow(), c.title);
    // Compares against what the manager itself publishes, so the check does not rest on the tool's
    // own answer. The property holds a single 32-bit window id.
    const auto hint = (*display)->readProperty((*display)->root(), (*display)->atom("_NET_ACTIVE_WINDOW"), 4);
    ASSERT_TRUE(hint && hint->bytes.size() == 4) << "the manager names the active window";
    xcb_window_t active = 0;
    // The value comes as raw bytes; copying them avoids reading a window id through a pointer that
    // may not be aligned for it.
    std::memcpy(&active, hint->bytes.data(), 4);
    EXPECT_EQ(windowTitle(**display, active), c.title);
    const std::string again = run(windowsTool, "{}").text;
    // The legend also begins with a star, but no line break stands before it, so this finds the
    // first marked entry.
    const std::size_t marked = again.find("\n* ");
    ASSERT_NE(marked, std::string::npos) << again;
    // Cuts out the line from its star up to the next line break. When the marked line is the last
    // one, find returns npos and the length becomes so large that substr stops at the end of the
    // text.
    EXPECT_TRUE(again.substr(marked + 1, again.find('\n', marked + 1) - marked - 1).ends_with("  " + c.title)) << again;
    ASSERT_TRUE(run(keyTool, std::string(R"({"key":")") + c.key + "\"}").ok);
    const std::vector<std::string> lines = keys(c.window, 1);
    ASSERT_FALSE(lines.empty()) << c.title;
    EXPECT_EQ(test::keyText(lines.back()), c.key);
  }
}

// The pixel of a decoded picture (premultiplied, but opaque here).
std::array<int, 3> pixelAt(const rgbaImage& picture, int x, int y) {
  // A pixel takes four bytes, so column x starts at x × 4; the fourth byte is left out of the
  // result.
  const std::uint8_t* p = picture.row(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2]};
}

std::array<int, 3> pixelAt(const test::testPicture& picture, int x, int y) {
  const std::uint8_t* p = picture.at(x, y);
  return {p[0], p[1], p[2]};
}

// JPEG changes colours slightly, so exact values cannot be asked for. A distance of 40 in each
// channel still tells the blocks apart: red and yellow differ by 220 in green.
bool near(const std::array<int, 3>& got, const colourBlock& want) {
  return std::abs(got[0] - want.r) <= 40 && std::abs(got[1] - want.g) <= 40 && std::abs(got[2] - want.b) <= 40;
}

TEST_F(X11Desktop, ScreenshotsShowTheDrawnColoursWhereTheMappingSays) {
  const toolResult shot = run(screenshotTool, "{}");
  ASSERT_TRUE(shot.ok) << shot.text;
  const std::string prefix = "Saved " + (home.path() / ".tolvo" / "screenshots" / "screen-").string();
  ASSERT_EQ(shot.text.rfind(prefix, 0), 0u) << shot.text;
  // "Saved " is six characters long, so the path starts at 6. If ".png" is found at 50, the length
  // is 50 + 4 - 6 = 48 and the path ends with the extension.
  const std::string file = shot.text.substr(6, shot.text.find(".png") + 4 - 6);
  EXPECT_NE(shot.text.find(". A 1280×800 image of the 1280×800 screen is attached to your next turn. Pointer at "),
            std::string::npos)
      << shot.text;

  // The saved file holds the screen exactly.
  const std::string png = test::readFile(file);
  auto decoder = openPngDecoder({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
  ASSERT_TRUE(decoder) << decoder.error().message;
  ASSERT_EQ((*decoder)->size().width, screenWidth);
  ASSERT_EQ((*decoder)->size().height, screenHeight);
  // The whole screen is decoded at once, so the points below can be used as screen coordinates
  // directly.
  auto decoded = decodeRegion(**decoder, {0, 0, screenWidth, screenHeight});
  ASSERT_TRUE(decoded) << decoded.error().message;
  const rgbaImage& saved = *decoded;
  // The first and the last pixel of each block are compared exactly. A shift by one pixel or any
  // scaling would put one of them outside its block.
  for (const colourBlock& b : blocks)
    for (const auto& [x, y] : {std::pair{b.x, b.y}, std::pair{b.x + b.width - 1, b.y + b.height - 1}})
      EXPECT_EQ(pixelAt(saved, sx(x), sy(y)), (std::array<int, 3>{b.r, b.g, b.b})) << x << "," << y;
  EXPECT_EQ(pixelAt(saved, sx(150), sy(60)), (std::array<int, 3>{0x30, 0x30, 0x30})) << "the background between";
  // The window starts at 100,80, so this point shows the bare screen.
  EXPECT_EQ(pixelAt(saved, 2, 2), (std::array<int, 3>{0, 0, 0})) << "the empty root window";

  // The attachment maps image points to the same screen points.
  const imageAttachment* sent = shot.attachments.empty() ? nullptr : &shot.attachments.front().image;
  ASSERT_TRUE(sent);
  // The Map fields name the part of the screen that the picture shows. For a full screenshot it
  // starts at 0 and covers the whole width and height.
  EXPECT_EQ(sent->ScreenWidth, screenWidth);
  EXPECT_EQ(sent->MapX, 0);
  EXPECT_EQ(sent->MapW, screenWidth);
  EXPECT_EQ(sent->MapH, screenHeight);
  const test::testPicture image = test::decodeJpegBytes(test::jpegFromDataURL(sent->DataURL));
  ASSERT_EQ(image.width, sent->Width);
  for (const colourBlock& b : blocks) {
    // Takes the centre of a block, away from edges that JPEG blurs, and converts it to the
    // picture: subtract the corner of the map, then scale by picture size over map size. The first
    // block has its centre at 180,140 on the screen, and at full size that is also its place in
    // the picture.
    const int cx = sx(b.x + b.width / 2), cy = sy(b.y + b.height / 2);
    EXPECT_TRUE(near(
        pixelAt(image, (cx - sent->MapX) * sent->Width / sent->MapW, (cy - sent->MapY) * sent->Height / sent->MapH), b))
        << "block at " << b.x << "," << b.y;
  }
}

TEST_F(X11Desktop, RegionScreenshotsMapTheirCornerToTheRegion) {
  // The region begins at 110,90 on the screen. Its 420 by 200 pixels reach window point 429,209
  // and so take in all four blocks.
  const int left = sx(10), top = sy(10);
  const toolResult shot = run(screenshotTool, "{\"region\":{\"x\":" + std::to_string(left) +
                                                  ",\"y\":" + std::to_string(top) + ",\"width\":420,\"height\":200}}");
  ASSERT_TRUE(shot.ok) << shot.text;
  EXPECT_NE(shot.text.find(". The attached image is the 420×200 screen region starting at " + std::to_string(left) +
                           "," + std::to_string(top) + ", rendered at 420×200 pixels."),
            std::string::npos)
      << shot.text;
  const imageAttachment* sent = shot.attachments.empty() ? nullptr : &shot.attachments.front().image;
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->MapX, left);
  EXPECT_EQ(sent->MapY, top);
  EXPECT_EQ(sent->MapW, 420);
  EXPECT_EQ(sent->MapH, 200);
  const test::testPicture image = test::decodeJpegBytes(test::jpegFromDataURL(sent->DataURL));
  ASSERT_EQ(image.width, 420);
  ASSERT_EQ(image.height, 200);
  for (const colourBlock& b : blocks) {
    // Here the corner matters: the first block's centre at 180,140 lies at 180 - 110 = 70 and 140
    // - 90 = 50 in the picture. Without the subtraction the colours would be read from the wrong
    // place.
    const int cx = sx(b.x + b.width / 2), cy = sy(b.y + b.height / 2);
    EXPECT_TRUE(near(
        pixelAt(image, (cx - sent->MapX) * sent->Width / sent->MapW, (cy - sent->MapY) * sent->Height / sent->MapH), b))
        << "block at " << b.x << "," << b.y;
  }
}

TEST_F(X11Desktop, AStopEndsTypingBetweenCharacters) {
  focusFirst();
  // The stop goes to a second desktop with a turn of its own. The fixture's turn stays unstopped,
  // so its click tool can still be used afterwards.
  turnState stoppedTurn;
  const stopCheck stopping(stoppedTurn);
  desktopChoice stopped = chooseDesktop(stopping);
  ASSERT_TRUE(stopped.usable());
  // Far more than can be typed before the stop, which comes once three
  // characters have arrived.
  std::string text;
  while (text.size() < 20000) text += "abcdefghij";
  // typeText blocks this thread, so another one has to watch the log and set the stop. It waits
  // for real key lines, not for a fixed time, so typing has surely begun.
  std::thread stopper([&] {
    keys(*window, 3);
    stoppedTurn.stop(stopCause::interrupt);
  });
  const Status typed = stopped.desktop->typeText(text);
  stopper.join();
  ASSERT_FALSE(typed);
  std::size_t count = 0;
  // Reads the number of characters out of the message, as it differs from run to run. The total is
  // 20000 because the text grows by ten until it reaches that size.
  ASSERT_EQ(std::sscanf(typed.error().message.c_str(), "typing was stopped after %zu of 20000 characters", &count), 1)
      << typed.error().message;
  // Three keys had arrived before the stop was set, so the message cannot name fewer.
  EXPECT_GE(count, 3u);
  EXPECT_LT(count, 20000u);

  // Everything sent before the marker click has arrived once the click has.
  ASSERT_TRUE(run(clickTool, "{" + at(320, 300) + "}").ok);
  ASSERT_EQ(window->waitForLines("press ", 1).size(), 1u);
  std::string arrived;
  // A count of 0 asks for no further keys; the log is taken as it stands.
  for (const std::string& line : keys(*window, 0)) arrived += test::keyText(line);
  EXPECT_EQ(arrived, text.substr(0, count)) << "exactly the characters it says it typed";
}

TEST_F(X11Desktop, AStopEndsADragWithTheButtonReleased) {
  // The stop comes once the button is down; on a machine so busy that the
  // twelve steps were over first, the drag is tried again.
  for (std::size_t attempt = 1; attempt <= 10; ++attempt) {
    turnState stoppedTurn;
    const stopCheck stopping(stoppedTurn);
    desktopChoice stopped = chooseDesktop(stopping);
    ASSERT_TRUE(stopped.usable());
    // Marks where this round starts in the log, so motions of earlier rounds are not counted.
    const std::size_t linesBefore = window->lines().size();
    std::thread stopper([&] {
      window->waitForLines("press ", attempt);
      stoppedTurn.stop(stopCause::interrupt);
    });
    const Status dragged = stopped.desktop->dragMouse(sx(50), sy(250), sx(410), sy(370), "left");
    stopper.join();
    ASSERT_EQ(window->waitForLines("release ", attempt).size(), attempt) << "the button is always released";
    // Success means that the drag had finished before the stop took effect, which proves nothing
    // about stopping.
    if (dragged) continue;
    EXPECT_EQ(dragged.error().message, "the drag was stopped; the button is released");
    std::size_t heldMotions = 0;
    const std::vector<std::string> lines = window->lines();
    for (std::size_t i = linesBefore; i < lines.size(); ++i)
      if (lines[i].rfind("motion ", 0) == 0 && (*test::logField(lines[i], "state") & button1Mask)) ++heldMotions;
    // A full drag makes twelve motions with the button held, so fewer show that the stop came
    // between the steps.
    EXPECT_LT(heldMotions, 12u);
    return;
  }
  ADD_FAILURE() << "no drag was stopped before its end";
}

TEST(DesktopChoice, WithoutADisplayOrPowershellThereIsNoneAndItSaysWhy) {
  turnState turn;
  test::RecordingHud hud;
  const stopCheck stop(turn);
  // The first case removes DISPLAY altogether, while the second names a display that no server
  // answers for, and the reason then names that display. In both, PATH leaves no powershell to
  // fall back on.
  const struct {
    std::optional<std::string> display;
    const char* missing;
  } cases[] = {
      {std::nullopt, "no X display (DISPLAY is not set) and no powershell on the search path"},
      {":999", "the X display \":999\" does not answer"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env({{"DISPLAY", c.display}, {"PATH", "/nonexistent"}});
    const desktopChoice choice = chooseDesktop(stop);
    EXPECT_FALSE(choice.usable());
    EXPECT_EQ(choice.missing, c.missing);
    // A choice that is not usable still holds a desktop object, so callers need no null check:
    // actions fail with the reason in their message, and the title query gives an empty string.
    const Status moved = choice.desktop->moveMouse(1, 1);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, std::string("computer tools are not available on this machine: ") + c.missing);
    EXPECT_EQ(choice.desktop->activeWindow(), "");
  }
}

}  // namespace
}  // namespace tolvo
