/*
 * Runs the computer tools through runTool and checks four things after a call: the text given
 * back, the questions put to the user, the reports shown on the overlay and the scripts that
 * reached the desktop. The bench holds the turn, with its stop and its approval, and the fixture
 * pairs it with a fake desktop that records what it is sent. A call that passes its checks goes
 * from question to report to script, so an empty list further along shows how early a refused call
 * ended. Approval lasts for one turn, and beginTurn() makes the next call ask again.
 */
#include "computer/computer_handlers.h"

#include "computer/computer_approval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/keyboard_actions.h"
#include "desktop/pointer_actions.h"
#include "session/tool_catalogue.h"
#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Report = test::RecordingHud::report;

// The computer tools as the turn loop reaches them, with computer use on.
toolResult runComputer(const ToolCall& call, const toolContext& context) {
  // Goes through runTool and not straight to a handler, so that argument parsing and unknown names
  // are covered as well. The default settings keep the result independent of a settings file.
  Config config = defaultConfig();
  config.Computer = true;
  return runTool(config, call, context);
}

constexpr const char* declined =
    "The user declined computer control for this turn. Stop and ask them to allow it if they want you to continue.";

// Takes only the part that differs between tools; the tests compare the complete sentence, so a
// change to the wording is made here once.
std::string question(const std::string& next) {
  return "Allow Tolvo to control your mouse and keyboard for this turn? Next: " + next +
         ". The aurora banner stops it at any time.";
}

class ComputerToolCalls : public ::testing::Test {
 protected:
  // With approve set to false the call is made without asking, which the tests use where the
  // question is not their subject.
  toolResult run(const std::string& name, const std::string& arguments, bool approve = true) {
    return runComputer(test::toolCall(name, arguments), bench.context(approve));
  }

  // Must come before the two references below, which are bound to its members. The home directory
  // likewise comes before the environment that names it, and so outlives it when the fixture is
  // torn down.
  test::ToolBench bench;
  test::FakeDesktop desktop;
  test::TempDir home;
  test::ScopedEnv homeEnv{test::homeAt(home.str())};
  test::RecordingHud& overlay = bench.hud;
  test::ScriptedApproval& approval = bench.approval;
};

TEST_F(ComputerToolCalls, OneYesCoversTheRestOfTheTurn) {
  approval.answers = {true};
  const toolResult moved = run("computer_move", R"({"x":10,"y":20})");
  const toolResult clicked = run("computer_click", R"({"x":10,"y":20})");
  // One question for two calls, and it describes the first of them. The click is carried out on
  // the strength of that yes.
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("move the pointer to 10,20")}));
  EXPECT_TRUE(moved.ok);
  EXPECT_EQ(moved.text, "Pointer moved to 10,20.");
  EXPECT_TRUE(clicked.ok);
  EXPECT_EQ(clicked.text, "Left click at 10,20.");
  EXPECT_EQ(desktop.scripts(), (std::vector<std::string>{moveScript(10, 20), clickScript(10, 20, "left", 1, {})}));
  // Waiting for the answer is reported once, without a position; the actions report the point they
  // go to, here 10, 20.
  EXPECT_EQ(overlay.reports(), (std::vector<Report>{{"Waiting for your approval", "move the pointer to 10,20", 0, 0},
                                                    {"Moving the pointer", "10, 20", 10, 20},
                                                    {"Left click", "at 10, 20", 10, 20}}));
}

TEST_F(ComputerToolCalls, ANoRefusesTheRestOfTheTurnAndTheNextTurnAsksAgain) {
  // The second answer is for the turn after the no. If the click in the first turn asked too, it
  // would take that yes and go through.
  approval.answers = {false, true};
  for (const char* name : {"computer_move", "computer_click"}) {
    const toolResult refused = run(name, R"({"x":10,"y":20})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, declined);
  }
  EXPECT_EQ(approval.questions.size(), 1u);
  EXPECT_TRUE(desktop.scripts().empty());

  // A new turn forgets the no, and the question now describes the click that asks it.
  bench.turn.beginTurn();
  EXPECT_TRUE(run("computer_click", R"({"x":10,"y":20})").ok);
  EXPECT_EQ(approval.questions.size(), 2u);
  EXPECT_EQ(approval.questions[1], question("left click at 10,20"));
}

TEST_F(ComputerToolCalls, WithoutTheApprovalFlagNothingIsAsked) {
  EXPECT_TRUE(run("computer_move", R"({"x":1,"y":2})", false).ok);
  EXPECT_TRUE(approval.questions.empty());
}

TEST_F(ComputerToolCalls, LookingAndWaitingNeverAsk) {
  // One window per line, as tab-separated fields: a star for the active window, then left, top,
  // right, bottom and the title.
  desktop.windows("*\t0\t0\t100\t100\tNotes\n");
  EXPECT_TRUE(run("computer_screen_info", "").ok);
  EXPECT_TRUE(run("computer_windows", "{}").ok);
  EXPECT_TRUE(run("computer_wait", R"({"seconds":0.1})").ok);
  EXPECT_TRUE(run("computer_screenshot", "null").ok);
  EXPECT_TRUE(approval.questions.empty());
  // Not even marked as asked, so the first action that needs a yes in this turn would still put
  // its question. The calls above also show that empty text, "{}" and "null" serve equally as no
  // arguments.
  EXPECT_FALSE(bench.turn.approvalAsked());
}

TEST_F(ComputerToolCalls, BadArgumentsFailBeforeAnyQuestion) {
  // A yes is ready, so a question put too early would not stop the call and would show up in both
  // lists checked at the end.
  approval.answers = {true};
  const struct {
    const char* name;
    const char* arguments;
    const char* text;
  } cases[] = {
      {"computer_move", R"({"x":-5,"y":20})", "x and y must be screen coordinates"},
      {"computer_move", R"({"x":5})", "x and y must be screen coordinates"},
      {"computer_click", R"({"x":5,"y":"abc"})", "x and y must be screen coordinates"},
      {"computer_click", R"({"y":5})", "x and y must be screen coordinates"},
      {"computer_drag", R"({"x1":0,"y1":0,"x2":5})", "x1, y1, x2 and y2 must be screen coordinates"},
      {"computer_key", R"({"key":"   "})", "no key given"},
      {"computer_key", "", "no key given"},
      {"computer_type", R"({"text":""})", "no text given"},
      {"computer_focus", R"({"title":" \t"})", "title is required"},
      {"computer_scroll", R"({"amount":0,"x":5,"y":5})", "amount must be a non-zero number of pixels"},
      {"computer_wait", R"({"seconds":0})", "seconds must be between 0.1 and 10"},
      {"computer_wait", R"({"seconds":-2})", "seconds must be between 0.1 and 10"},
      {"computer_wait", R"({})", "seconds must be between 0.1 and 10"},
      {"computer_wait", R"({"seconds":"nan"})", "seconds must be between 0.1 and 10"},
      {"computer_nothing", R"({})", "unknown computer tool: computer_nothing"},
      {"computer_", R"({})", "unknown computer tool: computer_"},
      {"computer_Move", R"({"x":1,"y":1})", "unknown computer tool: computer_Move"},
  };
  // Blank text counts as missing for a key and a title, and names are matched with their case.
  // Zero, negative and unreadable seconds are refused here, while a small positive number is
  // raised to the minimum in the test of the limits below.
  for (const auto& c : cases) {
    const toolResult result = run(c.name, c.arguments);
    EXPECT_FALSE(result.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.name << " " << c.arguments;
  }
  EXPECT_TRUE(approval.questions.empty());
  EXPECT_TRUE(desktop.scripts().empty());
}

TEST_F(ComputerToolCalls, ArgumentsThatAreNotAnObjectAreInvalid) {
  // The first two are valid JSON but not objects, the third is cut short. Only the start of the
  // message is compared, as what follows comes from reading the text.
  for (const char* arguments : {"[1]", "\"x\"", "{\"x\":"}) {
    const toolResult result = run("computer_move", arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text.rfind("invalid tool arguments: ", 0), 0u) << result.text;
  }
}

// The count is kept within 1 to 3: 0 and -3 give a single click, 7 a triple one. A count above one
// takes the place of the button's name, so the middle button with "2" reads "Double click".
// Modifiers may be a list or a text with commas, and in front of them the label stays in lower
// case.
TEST_F(ComputerToolCalls, ClickLabelsFollowCountButtonAndModifiers) {
  approval.answers = {true};
  const struct {
    const char* arguments;
    const char* text;
  } cases[] = {
      {R"({"x":10,"y":20,"click_count":0})", "Left click at 10,20."},
      {R"({"x":10,"y":20,"click_count":-3})", "Left click at 10,20."},
      {R"({"x":10,"y":20,"click_count":2})", "Double click at 10,20."},
      {R"({"x":10,"y":20,"click_count":7})", "Triple click at 10,20."},
      {R"({"x":10,"y":20,"button":"right"})", "Right click at 10,20."},
      {R"({"x":10,"y":20,"button":"RIGHT"})", "RIGHT click at 10,20."},
      {R"({"x":10,"y":20,"button":"middle","click_count":"2"})", "Double click at 10,20."},
      {R"({"x":10,"y":20,"modifiers":["ctrl","shift"]})", "ctrl+shift+left click at 10,20."},
      {R"({"x":10,"y":20,"modifiers":"ctrl, shift","click_count":2})", "ctrl+shift+double click at 10,20."},
  };
  for (const auto& c : cases) {
    const toolResult result = run("computer_click", c.arguments);
    EXPECT_TRUE(result.ok) << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.arguments;
  }
  // The nine clicks share one turn, so only the first row's label is ever asked about.
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("left click at 10,20")}));
  // The last row must reach the desktop with its count and both modifiers, not just carry them in
  // its label.
  EXPECT_EQ(desktop.scripts().back(), clickScript(10, 20, "left", 2, {"ctrl", "shift"}));
  EXPECT_EQ(overlay.reports().back(), (Report{"ctrl+shift+double click", "at 10, 20", 10, 20}));
}

TEST_F(ComputerToolCalls, ModifiedClickIsDescribedWithItsLabel) {
  approval.answers = {true};
  EXPECT_EQ(run("computer_click", R"({"x":10,"y":20,"modifiers":["ctrl","shift"]})").text,
            "ctrl+shift+left click at 10,20.");
  // The modifiers change what a click does, so the user has to see them before agreeing.
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("ctrl+shift+left click at 10,20")}));
}

TEST_F(ComputerToolCalls, KeyAndTypeNameTheActiveWindowInTheQuestion) {
  // The quotes in the title are escaped in the question, so that a window cannot end the quoted
  // part early with its own name.
  desktop.set("FAKE_PS_ACTIVE", "Notes \"draft\"");
  approval.answers = {true, true, true};
  // The blanks around the key are dropped in the question and in the result.
  const toolResult pressed = run("computer_key", R"({"key":" ctrl+s "})");
  EXPECT_TRUE(pressed.ok);
  EXPECT_EQ(pressed.text, "Pressed ctrl+s.");
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("press ctrl+s in \"Notes \\\"draft\\\"\"")}));

  // The yes from the key press would cover the typing too; a new turn is needed to see its
  // question.
  bench.turn.beginTurn();
  const toolResult typed = run("computer_type", R"({"text":"héllo"})");
  EXPECT_TRUE(typed.ok);
  EXPECT_EQ(typed.text, "Typed into the focused window. Take a screenshot if the field should show the result.");
  // Characters are counted, not bytes: "héllo" takes 6 bytes in UTF-8 but counts as 5. The
  // question gives the number and not the text.
  EXPECT_EQ(approval.questions.back(), question("type 5 characters into \"Notes \\\"draft\\\"\""));
  EXPECT_EQ(desktop.inputs().back(), "héllo");

  bench.turn.beginTurn();
  // Without a title to name, the question falls back to a general phrase.
  desktop.set("FAKE_PS_ACTIVE", "");
  run("computer_type", R"({"text":"abc"})");
  EXPECT_EQ(approval.questions.back(), question("type 3 characters into the focused window"));
  // Same turn as the typing above, so no further question comes. The zeros in the report stand for
  // an action without a position.
  run("computer_key", R"({"key":"enter"})");
  EXPECT_EQ(overlay.reports().back(), (Report{"Pressing a key", "enter", 0, 0}));
}

// The limit counts characters: 3000 times "é" is 6000 bytes and still passes. Exactly 4000 is
// accepted and 4001 is refused.
TEST_F(ComputerToolCalls, TypingIsLimitedTo4000Characters) {
  const std::string exactly(4000, 'a');
  std::string twoByte;
  for (int i = 0; i < 3000; ++i) twoByte += "\xC3\xA9";
  EXPECT_TRUE(run("computer_type", R"({"text":")" + exactly + R"("})", false).ok);
  EXPECT_TRUE(run("computer_type", R"({"text":")" + twoByte + R"("})", false).ok);
  const toolResult tooLong = run("computer_type", R"({"text":")" + exactly + R"(b"})", false);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.text, "that is a lot of text for one action — keep it under 4000 characters");
  // The refused text reached neither the desktop nor the overlay, whose last report is still that
  // of the 3000 characters.
  EXPECT_EQ(desktop.inputs(), (std::vector<std::string>{exactly, twoByte}));
  EXPECT_EQ(overlay.reports().back(), (Report{"Typing", "3000 characters", 0, 0}));
}

TEST_F(ComputerToolCalls, DragReportsItsPathAndRefusesASinglePoint) {
  approval.answers = {true};
  const toolResult dragged = run("computer_drag", R"({"x1":0,"y1":0,"x2":120,"y2":24,"button":"right"})");
  EXPECT_TRUE(dragged.ok);
  EXPECT_EQ(dragged.text, "Dragged from 0,0 to 120,24.");
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("drag from 0,0 to 120,24")}));
  // A drag has two points; the report's position is the end, 120, 24.
  EXPECT_EQ(overlay.reports().back(), (Report{"Dragging", "0,0 to 120,24", 120, 24}));
  EXPECT_EQ(desktop.scripts().back(), dragScript(0, 0, 120, 24, "right"));

  // Sent within the approved turn, so no question is needed. This check comes after the report and
  // before the script: the overlay shows the drag, while the number of scripts stays at one.
  const toolResult same = run("computer_drag", R"({"x1":5,"y1":5,"x2":5,"y2":5})");
  EXPECT_FALSE(same.ok);
  EXPECT_EQ(same.text, "the drag start and end are the same point");
  EXPECT_EQ(overlay.reports().back(), (Report{"Dragging", "5,5 to 5,5", 5, 5}));
  EXPECT_EQ(desktop.scripts().size(), 1u);
}

// The pointer moves only when x and y are both given and neither is negative. An x alone, or a y
// of -1, leaves a plain scroll at the present place and is not an error.
TEST_F(ComputerToolCalls, ScrollMovesThePointerFirstOnlyWithBothCoordinates) {
  EXPECT_EQ(run("computer_scroll", R"({"amount":50})", false).text, "Scrolled 50 pixels.");
  EXPECT_EQ(run("computer_scroll", R"({"amount":-300,"x":40})", false).text, "Scrolled -300 pixels.");
  EXPECT_EQ(run("computer_scroll", R"({"amount":120,"x":40,"y":-1})", false).text, "Scrolled 120 pixels.");
  EXPECT_EQ(desktop.scripts(), (std::vector<std::string>{scrollScript(50), scrollScript(-300), scrollScript(120)}));
  // The second call gave no y, and the report carries -1 in its place. No approval reports come
  // between these calls, so index 1 is that call.
  EXPECT_EQ(overlay.reports()[1], (Report{"Scrolling", "-300 pixels", 40, -1}));

  EXPECT_TRUE(run("computer_scroll", R"({"amount":240,"x":7,"y":8})", false).ok);
  // The last call adds two scripts, and their order matters: the scroll goes to whatever lies
  // under the pointer, so the move has to come first.
  const std::vector<std::string> scripts = desktop.scripts();
  EXPECT_EQ(std::vector<std::string>(scripts.end() - 2, scripts.end()),
            (std::vector<std::string>{moveScript(7, 8), scrollScript(240)}));
  EXPECT_EQ(overlay.reports().back(), (Report{"Scrolling", "240 pixels", 7, 8}));
}

TEST_F(ComputerToolCalls, FocusWindowsAndScreenInfoReportWhatTheyFound) {
  // Windows are given by their edges and listed by size and place: 10, 20, 410, 320 becomes
  // 400x300+10+20, since 410 - 10 = 400 and 320 - 20 = 300.
  desktop.windows("*\t0\t0\t800\t600\tTerminal\n \t10\t20\t410\t320\tUntitled - Notepad\n");
  desktop.set("FAKE_PS_ACTIVE", "Terminal");
  approval.answers = {true};

  // The title is trimmed and matched as a part of the name without regard to case, so " note "
  // finds "Untitled - Notepad".
  const toolResult focused = run("computer_focus", R"({"title":" note "})");
  EXPECT_TRUE(focused.ok);
  EXPECT_EQ(focused.text, "Focused \"Untitled - Notepad\". Typing and key presses now go there.");
  EXPECT_EQ(approval.questions, (std::vector<std::string>{question("bring \"note\" to the front")}));
  EXPECT_EQ(overlay.reports().back(), (Report{"Bringing a window forward", "note", 0, 0}));

  const toolResult missing = run("computer_focus", R"({"title":"zzz"})");
  EXPECT_EQ(missing.text, "no window title contains \"zzz\" — run computer_windows to see what is open");

  const toolResult windows = run("computer_windows", "");
  EXPECT_TRUE(windows.ok);
  EXPECT_EQ(windows.text, "* = active window\n* 800x600+0+0  Terminal\r\n  400x300+10+20  Untitled - Notepad");
  EXPECT_EQ(overlay.reports().back(), (Report{"Looking at windows", "finding the active window", 0, 0}));

  const toolResult screen = run("computer_screen_info", "");
  EXPECT_TRUE(screen.ok);
  EXPECT_EQ(screen.text, "Screen 1920x1080 cursor 640,360; active window \"Terminal\"");
  EXPECT_EQ(overlay.reports().back(), (Report{"Reading the screen", "screen size and pointer", 0, 0}));
  // With no active window the part after the semicolon is left out, not printed with an empty
  // name.
  desktop.set("FAKE_PS_ACTIVE", "");
  EXPECT_EQ(run("computer_screen_info", "").text, "Screen 1920x1080 cursor 640,360");
}

TEST_F(ComputerToolCalls, RunnerFailuresBecomeTheToolResult) {
  // Makes the fake runner fail while it runs. The failure must come back as the tool's result with
  // the runner's message, and only its start is compared.
  desktop.set("FAKE_PS_MODE", "throw:Access is denied");
  const toolResult moved = run("computer_move", R"({"x":1,"y":1})", false);
  EXPECT_FALSE(moved.ok);
  EXPECT_EQ(moved.text.rfind("powershell failed: Access is denied", 0), 0u) << moved.text;
}

TEST_F(ComputerToolCalls, WaitClampsItsSecondsAndReportsThem) {
  const auto start = Clock::now();
  // Between zero and the minimum the value is raised and not refused: 0.05 becomes 0.1, and the
  // text and the report both name the time really waited.
  const toolResult brief = run("computer_wait", R"({"seconds":0.05})");
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_TRUE(brief.ok);
  EXPECT_EQ(brief.text, "Waited 0.1 seconds.");
  EXPECT_EQ(overlay.reports().back(), (Report{"Waiting", "0.1 seconds", 0, 0}));

  // A number given as text is accepted too.
  const toolResult fromText = run("computer_wait", R"({"seconds":"0.3"})");
  EXPECT_EQ(fromText.text, "Waited 0.3 seconds.");
}

// This test really takes ten seconds. The upper bound leaves room for a slow machine and is still
// far from the 30 that were asked for.
TEST_F(ComputerToolCalls, WaitLongerThanTenSecondsWaitsTen) {
  const auto start = Clock::now();
  const toolResult result = run("computer_wait", R"({"seconds":30})");
  const auto took = Clock::now() - start;
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "Waited 10.0 seconds.");
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 15s);
}

TEST_F(ComputerToolCalls, AStopEndsAWaitPromptly) {
  const struct {
    const char* name;
    std::function<void()> stop;
    const char* text;
  } stops[] = {
      {"overlay banner", [this] { overlay.stopPending = true; }, "Stopped from the Tolvo HUD."},
      {"Ctrl+C", [this] { bench.turn.stop(stopCause::interrupt); }, "Stopped."},
  };
  for (const auto& stop : stops) {
    // The stop from the pass before still stands here and would end the next wait before it began.
    bench.turn.clearStop();
    // Carries the overlay's flag to the turn's stop signal while the wait runs; without it the
    // banner's stop would go unseen.
    const hudBannerWatch banner(bench.turn.stopSignal(), overlay);
    std::thread stopper([&] {
      // Gives the wait time to begin, so that it is cut short and not refused at the start.
      std::this_thread::sleep_for(200ms);
      stop.stop();
    });
    const auto start = Clock::now();
    const toolResult result = run("computer_wait", R"({"seconds":8})");
    const auto took = Clock::now() - start;
    // Joined before the checks, as a thread that is destroyed while still joinable ends the whole
    // program.
    stopper.join();
    EXPECT_FALSE(result.ok) << stop.name;
    EXPECT_EQ(result.text, stop.text) << stop.name;
    EXPECT_LT(took, 7s) << stop.name << ": before the 8 s wait was over";
  }
}

TEST_F(ComputerToolCalls, AfterAStopEveryCallAnswersWithIt) {
  approval.answers = {true};
  bench.turn.stop(stopCause::hud);
  // The stop is looked at before anything else: without it "{}" would draw a complaint about
  // coordinates from the move, and the last name would be unknown.
  for (const char* name : {"computer_move", "computer_screenshot", "computer_wait", "computer_nothing"}) {
    const toolResult result = run(name, "{}");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Stopped from the Tolvo HUD.") << name;
  }
  bench.turn.clearStop();
  bench.turn.stop(stopCause::interrupt);
  EXPECT_EQ(run("computer_move", R"({"x":1,"y":1})").text, "Stopped.");
  bench.turn.clearStop();
  // Clearing the stop is enough to go on in the same turn. This is the only call that gets as far
  // as the question and the desktop, hence the two counts of one.
  EXPECT_TRUE(run("computer_move", R"({"x":1,"y":1})").ok);
  EXPECT_EQ(approval.questions.size(), 1u);
  EXPECT_EQ(desktop.scripts().size(), 1u);
}

TEST_F(ComputerToolCalls, AStopDuringTheQuestionRefusesEvenAfterAYes) {
  approval.answers = {true};
  // The stop comes while the question is open, and the yes is still given after it. The yes must
  // not count: the call is refused with the declined text and no approval is left behind for later
  // calls.
  approval.onQuestion = [this] { bench.turn.stop(stopCause::interrupt); };
  const toolResult refused = run("computer_move", R"({"x":1,"y":1})");
  EXPECT_EQ(refused.text, declined);
  EXPECT_FALSE(bench.turn.approvalGranted());
  EXPECT_TRUE(desktop.scripts().empty());
}

TEST_F(ComputerToolCalls, ApprovalIsRefusedWhileAStopIsPending) {
  approval.answers = {true};
  // Asked of the context directly, without a tool, so that the approval is tested apart from the
  // stop check that a tool call makes first.
  const approvalQuestion control{.lead = "Allow? ",
                                 .subject = "move the pointer to 1,1",
                                 .tail = "",
                                 .reference = "",
                                 .preview = {},
                                 .declines = "computer control",
                                 .scope = approvalScope::turn};
  EXPECT_TRUE(bench.context().approved(control));
  bench.turn.stop(stopCause::hud);
  // The yes given above holds for the turn, yet a pending stop outranks it, and the user is not
  // asked a second time.
  EXPECT_FALSE(bench.context().approved(control));
  EXPECT_TRUE(bench.turn.approvalGranted());  // the stop refuses without changing the switches
  EXPECT_EQ(approval.questions.size(), 1u);
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// An empty directory as the whole search path means that powershell cannot be found. Each call has
// valid arguments, so the failure to start is the first thing that can go wrong, and it must read
// the same for each tool.
TEST(ComputerWithoutPowerShell, EveryDesktopToolAnswersWithTheStartFailure) {
  test::ToolBench bench;
  test::TempDir home, emptyPath;
  test::ScopedEnv env({{"PATH", emptyPath.str()}, {"HOME", home.str()}, {"USERPROFILE", home.str()}});
  const std::string missing = "powershell failed: could not start powershell: not found on the search path";
  const struct {
    const char* name;
    const char* arguments;
  } calls[] = {
      {"computer_screenshot", "{}"},
      {"computer_screenshot", R"({"region":{"x":0,"y":0,"width":100,"height":100}})"},
      {"computer_screen_info", ""},
      {"computer_windows", ""},
      {"computer_focus", R"({"title":"Notepad"})"},
      {"computer_move", R"({"x":1,"y":2})"},
      {"computer_click", R"({"x":1,"y":2,"click_count":2,"modifiers":["ctrl"]})"},
      {"computer_drag", R"({"x1":1,"y1":2,"x2":3,"y2":4})"},
      {"computer_type", R"({"text":"hello"})"},
      {"computer_key", R"({"key":"ctrl+s"})"},
      {"computer_scroll", R"({"amount":120,"x":5,"y":5})"},
  };
  for (const auto& call : calls) {
    const toolResult result = runComputer(test::toolCall(call.name, call.arguments), bench.context(false));
    EXPECT_FALSE(result.ok) << call.name;
    EXPECT_EQ(result.text, missing) << call.name;
    // A failed screenshot must not hand over an image, not even an empty one.
    EXPECT_TRUE(result.attachments.empty()) << call.name;
  }
  // Waiting needs no desktop, so it works on such a machine too.
  EXPECT_TRUE(runComputer(test::toolCall("computer_wait", R"({"seconds":0.1})"), bench.context(false)).ok);
}

}  // namespace
}  // namespace tolvo
