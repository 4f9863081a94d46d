// `tolvo exec` as a script or a CI job runs it: the real binary against the
// mock service, its events checked against the published schema, its exit
// statuses, its output without --json, and a stop from outside.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "entry/exec_options.h"
#include "support/agent_session.h"
#include "support/exec_output.h"
#include "support/hostile_text.h"
#include "support/image_fixtures.h"
#include "support/json_tree.h"
#include "support/mcp_session.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/sandbox_project.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace chunk = test::chunk;

// A reply asking for tools: each entry is a call id, a tool and its arguments.
struct call {
  // `arguments` holds the tool's arguments as JSON text, not as a parsed value, so a test decides
  // the exact characters the program receives, escapes included.
  std::string id, name, arguments;
};
// Builds the payloads in the order they are streamed: the text if there is one, the calls, then
// the token counts. An empty `text` adds no content payload at all, which is how a reply made of
// tool calls alone is written.
test::mockReply toolReply(std::string text, const std::vector<call>& calls) {
  std::vector<std::string> payloads;
  if (!text.empty()) payloads.push_back(chunk::content(text));
  // The position in `calls` becomes the call's index in the stream, so two calls of one reply stay
  // apart: {c1, c2} go out as indexes 0 and 1.
  for (std::size_t i = 0; i < calls.size(); ++i)
    payloads.push_back(chunk::toolCall(static_cast<int>(i), calls[i].id, calls[i].name, calls[i].arguments));
  // These counts are the same for each tool reply, and the scripted task below adds them up in its
  // `tokensIn` check. Changing the 100 here changes that sum.
  payloads.push_back(chunk::usage(100, 10, 110));
  return test::eventStream(std::move(payloads));
}

// The names the start event says were offered.
std::vector<std::string> offeredTools(const std::vector<json::Value>& events) {
  // Looks at the first event alone. No events, or a first event without a `tools` member, gives an
  // empty list; a notice printed before the start event has that effect too.
  std::vector<std::string> names;
  if (events.empty() || !test::member(events.front(), "tools")) return names;
  for (const json::Value& tool : test::member(events.front(), "tools")->items()) names.push_back(tool.asString());
  return names;
}

// The tool message the model received for `id` in chat request `index`.
std::string toolMessageFor(const test::mockService& service, std::size_t index, const std::string& id) {
  // `index` counts chat requests from 0. The result of a call made in the first reply travels in
  // the request after it, so c1 of reply 0 is looked up at index 1. The first message with a
  // matching role and id wins.
  for (const json::Value& message : test::chatMessages(service, index))
    if (test::textOf(message, "role") == "tool" && test::textOf(message, "tool_call_id") == id)
      return test::textOf(message, "content");
  // A miss returns a readable sentence instead of an empty string, so a failed comparison names
  // the call whose result did not arrive.
  return "(no tool message for " + id + ")";
}

// The run's one question was `action` for call `id`, declined for want of
// a person, as the model read in the next request.
void expectTheOneDecline(const std::vector<json::Value>& events, const test::mockService& service,
                         const std::string& id, const std::string& action) {
  // The call has to be part of the run's first reply, because the model's copy of the decline is
  // looked up in request 1.
  const auto approvals = test::eventsOf(events, "approval");
  // A failed ASSERT leaves this helper but not the test that called it. It is here to guard the
  // `approvals[0]` reads that follow.
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(test::textOf(approvals[0], "id"), id);
  EXPECT_EQ(test::textOf(approvals[0], "action"), action);
  EXPECT_EQ(test::textOf(approvals[0], "decision"), "declined");
  EXPECT_EQ(test::textOf(approvals[0], "reason"), "nobody to ask in a run without a terminal");
  // The action's name is part of the sentence the model reads: "write" gives "This write was
  // declined: ...". The event's reason has no closing full stop, the model's sentence has one.
  EXPECT_EQ(toolMessageFor(service, 1, id),
            "This " + action + " was declined: nobody to ask in a run without a terminal.");
}

// GoogleTest builds a new fixture for each test, so the directories, the queued replies and the
// recorded requests start empty every time. A test queues its replies before it starts the
// program, which then takes them in order; several runs inside one test share the queue and the
// request count.
class Exec : public ::testing::Test {
 protected:
  // Stands in for the user's home: the settings are written to `.tolvo/config.json` here and the
  // transcripts are looked for under `.tolvo/sessions`.
  test::TempDir home;
  // The program's working directory, so the relative paths in the tool calls resolve here. It is
  // separate from `home`, which lets the sandbox tests use `home` as a place outside the project.
  test::TempDir work;
  test::mockService service;

  // Describes a run without starting it. A test that needs another service, a missing key or a
  // shorter timeout changes the returned value before handing it on.
  test::ProgramRun runOf(std::vector<std::string> args, std::string stdinText = "") {
    test::ProgramRun run;
    // The subcommand goes in front here, so the tests list just what follows `exec`.
    run.args = {"exec"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = test::serviceEnv(home.str(), service.baseURL());
    run.workingDir = work.str();
    run.stdinText = std::move(stdinText);
    return run;
  }
  // Runs the program to its end. Tests that must act while it is still working use
  // `test::runningProgram` with `runOf` instead.
  test::ProgramResult exec(std::vector<std::string> args, std::string stdinText = "") {
    return test::runTolvo(runOf(std::move(args), std::move(stdinText)));
  }
  std::vector<fs::path> transcripts() {
    std::vector<fs::path> found;
    // With an error code the iterator of a missing directory is simply the end iterator and the
    // loop does not run. Without it a run that kept no session would throw here instead of giving
    // an empty list.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(home.path() / ".tolvo" / "sessions", missing))
      if (entry.path().extension() == ".jsonl") found.push_back(entry.path());
    return found;
  }
};

// Four replies make four chat requests. The results of c1 and c2 are read in request 1, that of c3
// in request 2, and those of c4 and c5 in request 3, which is why the lookups below use 1 and 3.
TEST_F(Exec, AScriptedTaskOfSeveralRoundsReportsEveryStepInOrder) {
  work.write("notes.txt", "alpha\nTODO: beta\n");
  service.queueChat(toolReply("Looking first.", {{"c1", "read_file", R"({"path":"notes.txt"})"},
                                                 {"c2", "search_files", R"({"pattern":"TODO"})"}}));
  service.queueChat(
      toolReply("", {{"c3", "edit_file", R"({"path":"notes.txt","old_text":"beta","new_text":"gamma"})"}}));
  service.queueChat(toolReply("", {{"c4", "run_command", R"({"command":"echo checked"})"},
                                   {"c5", "run_command", R"({"command":"rm -rf build"})"}}));
  service.queueChat(test::textReply("Changed beta to gamma."));
  // The rule covers `echo checked` and nothing else in the script. `rm -rf build` matches no rule,
  // so it becomes a question, and with no terminal a question is a decline.
  home.write(".tolvo/config.json", R"({"allow": ["echo"]})");

  // The flag answers for the edit of c3 but not for the commands: c5 is still declined below.
  const auto result = exec({"--json", "--allow-edits", "tidy the notes"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  // In each round the usage comes before the message, and a call's approval stands between its
  // `tool_call` and `tool_result`. The two reading tools have no approval. That makes 1 start,
  // then 6, 5, 8 and 2 events for the four rounds, and 1 result: 23.
  EXPECT_EQ(
      test::eventTypes(events),
      (std::vector<std::string>{"start",       "usage",       "message",   "tool_call", "tool_result", "tool_call",
                                "tool_result", "usage",       "message",   "tool_call", "approval",    "tool_result",
                                "usage",       "message",     "tool_call", "approval",  "tool_result", "tool_call",
                                "approval",    "tool_result", "usage",     "message",   "result"}));
  // The checks below index into the events by position, so a wrong count has to stop the test
  // here. The comparison above comes first because its failure shows which event is out of place.
  ASSERT_EQ(events.size(), 23u);

  const json::Value& start = events[0];
  EXPECT_EQ(test::textOf(start, "model"), "tolvo-large");
  EXPECT_EQ(test::textOf(start, "workingDir"), work.path().string());
  EXPECT_EQ(test::textOf(start, "sandbox"), "off");
  EXPECT_TRUE(test::member(start, "allowEdits")->asBool());
  // The order is compared as well as the names, so a tool added or moved in the program's list
  // needs a change here.
  EXPECT_EQ(offeredTools(events), (std::vector<std::string>{"read_file", "list_files", "write_file", "run_command",
                                                            "edit_file", "search_files", "find_files"}));

  EXPECT_EQ(test::textOf(events[2], "text"), "Looking first.");
  EXPECT_EQ(json::toJson(*test::member(events[2], "toolCalls")), R"(["c1","c2"])");
  EXPECT_EQ(test::textOf(events[3], "name"), "read_file");
  EXPECT_EQ(test::textOf(events[3], "arguments"), R"({"path":"notes.txt"})");
  EXPECT_TRUE(test::member(events[4], "ok")->asBool());
  // What the event says is what the model was sent.
  EXPECT_EQ(test::textOf(events[4], "text"), toolMessageFor(service, 1, "c1"));
  // Event 6 is the result of c2, the search. Its text is searched rather than compared whole, so
  // the layout of a match is not fixed by this test.
  EXPECT_NE(test::textOf(events[6], "text").find("TODO: beta"), std::string::npos);

  EXPECT_EQ(test::textOf(events[10], "action"), "edit");
  EXPECT_EQ(test::textOf(events[10], "subject"), "notes.txt");
  EXPECT_EQ(test::textOf(events[10], "decision"), "allowed");
  EXPECT_EQ(test::textOf(events[10], "by"), "allow-edits");
  EXPECT_TRUE(test::member(events[11], "ok")->asBool());
  EXPECT_EQ(work.read("notes.txt"), "alpha\nTODO: gamma\n");

  EXPECT_EQ(test::textOf(events[15], "action"), "command");
  EXPECT_EQ(test::textOf(events[15], "subject"), "echo checked");
  EXPECT_EQ(test::textOf(events[15], "decision"), "allowed");
  EXPECT_EQ(test::textOf(events[15], "by"), "rule");
  EXPECT_EQ(test::textOf(events[15], "rule"), "echo");
  EXPECT_TRUE(test::member(events[16], "ok")->asBool());
  // `echo` prints a line feed after the word, and the model's copy does not have it.
  EXPECT_EQ(toolMessageFor(service, 3, "c4"), "checked");

  EXPECT_EQ(test::textOf(events[18], "subject"), "rm -rf build");
  EXPECT_EQ(test::textOf(events[18], "decision"), "declined");
  // Nobody and nothing allowed the command, so `by` and `rule` are absent from the event, not
  // present and empty.
  EXPECT_EQ(test::member(events[18], "by"), nullptr);
  EXPECT_EQ(test::member(events[18], "rule"), nullptr);
  EXPECT_EQ(test::textOf(events[18], "reason"), "nobody to ask in a run without a terminal");
  // A declined call counts as a failed tool result, yet the run goes on and still ends with status
  // 0, as the last event shows.
  EXPECT_FALSE(test::member(events[19], "ok")->asBool());
  EXPECT_EQ(toolMessageFor(service, 3, "c5"), "This command was declined: nobody to ask in a run without a terminal.");
  EXPECT_EQ(test::textOf(events[19], "text"), toolMessageFor(service, 3, "c5"));

  const json::Value& end = events.back();
  EXPECT_EQ(test::textOf(end, "status"), "done");
  EXPECT_EQ(test::textOf(end, "reply"), "Changed beta to gamma.");
  EXPECT_EQ(test::member(end, "requests")->asNumber(), 4);
  // Three tool replies of 100 tokens and 12 for the closing text reply: 312.
  EXPECT_EQ(test::member(end, "tokensIn")->asNumber(), 3 * 100 + 12);
  EXPECT_EQ(test::member(end, "exitCode")->asNumber(), 0);
  EXPECT_EQ(test::textOf(end, "session"), test::textOf(start, "session"));

  // The same agent as the interactive session: its system prompt first.
  const auto first = test::chatMessages(service, 0);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(test::textOf(first[0], "role"), "system");
  EXPECT_EQ(test::textOf(first[1], "content"), "tidy the notes");
}

TEST_F(Exec, WithStreamTheReplysPiecesComeBeforeItsMessageAndJoinToIt) {
  service.queueChat(test::textReply("Pieces of a reply."));
  const auto result = exec({"--json", "--stream", "say it"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  std::string joined;
  // The pieces are joined before comparing, so the test does not depend on how the reply was cut
  // up.
  for (const json::Value& piece : test::eventsOf(events, "message_delta")) joined += test::textOf(piece, "text");
  EXPECT_EQ(joined, "Pieces of a reply.");
  const auto types = test::eventTypes(events);
  EXPECT_EQ(types.front(), "start");
  EXPECT_EQ(types[1], "message_delta");
  EXPECT_EQ(types.back(), "result");
  // Streaming adds events without replacing one: the whole message still follows its pieces, once.
  EXPECT_EQ(test::eventsOf(events, "message").size(), 1u);
}

TEST_F(Exec, TheModelsThinkingIsKeptApartFromItsText) {
  // The reasoning comes in two chunks on purpose: the event must carry them joined, in its own
  // field, with the text free of both.
  service.queueChat(test::eventStream(
      {chunk::reasoning("Weighing it. "), chunk::reasoning("Done weighing."), chunk::content("The answer.")}));
  const auto json = exec({"--json", "think"});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto messages = test::eventsOf(test::execEvents(json.out), "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::textOf(messages[0], "reasoning"), "Weighing it. Done weighing.");
  EXPECT_EQ(test::textOf(messages[0], "text"), "The answer.");

  // The first run used up its reply, so the plain run gets one of its own. The exact comparison
  // shows that the thinking is left out of standard output.
  service.queueChat(test::eventStream({chunk::reasoning("Weighing it."), chunk::content("The answer.")}));
  EXPECT_EQ(exec({"think"}).out, "The answer.\n");
}

TEST_F(Exec, WithoutJsonTheReplyIsOnStandardOutputByteForByteAndProgressOnStandardError) {
  // The reply holds what a renderer would change: emphasis marks, a line far wider than a usual
  // terminal, doubled spaces, a tab and a code fence. It has no line feed at its end, so the one
  // found in the output is the program's.
  const std::string reply =
      "# Release notes\n\n- **Faster** start-up, measured with `hyperfine` on a cold cache, from 180 ms down to 40 ms "
      "on the same machine\n-  two  spaces\tand a tab\n\n```sh\nctest --test-dir build\n```";
  work.write("a.txt", "a");
  service.queueChat(toolReply("Reading.", {{"c1", "read_file", R"({"path":"a.txt"})"}}));
  service.queueChat(test::textReply(reply));
  const auto result = exec({"write the notes"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, reply + "\n");
  EXPECT_NE(result.err.find("  ⏺ read_file {\"path\":\"a.txt\"}\n"), std::string::npos) << result.err;
  // The exact comparison above already keeps "Reading." off standard output; this keeps it out of
  // the progress lines too.
  EXPECT_EQ(result.err.find("Reading."), std::string::npos) << "only the final reply is printed";
  EXPECT_EQ(result.err.find('\033'), std::string::npos) << "no styling where no person sees it";
}

TEST_F(Exec, AReplyThatEndsInALineFeedGetsNoSecondOne) {
  service.queueChat(test::textReply("one line\n"));
  EXPECT_EQ(exec({"go"}).out, "one line\n");
}

TEST_F(Exec, ThePromptComesFromStandardInputWithDashOrNoneGiven) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, std::vector<std::string>{}}) {
    // A service of its own for each pass makes the pass's prompt the one in chat request 0. The
    // fixture's service would keep counting across passes.
    test::mockService fresh;
    fresh.queueChat(test::textReply("ok"));
    auto run = runOf(args, "fix the\nfailing test\n");
    // `runOf` has already pointed the run at the fixture's service, so the address is replaced
    // here, before the program starts.
    run.env["TOLVO_BASE_URL"] = fresh.baseURL();
    const auto result = test::runTolvo(run);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto messages = test::chatMessages(fresh, 0);
    ASSERT_GE(messages.size(), 2u);
    // Message 0 is the system prompt, so the user's text is message 1. The line feed inside the
    // prompt stays; the one at its end is gone.
    EXPECT_EQ(test::textOf(messages[1], "content"), "fix the\nfailing test");
  }
}

// One line end after the prompt is the end of its input, not part of it.
TEST_F(Exec, OneLineEndAfterAPipedPromptIsDropped) {
  // A carriage return with its line feed counts as one line end, and so does a carriage return
  // alone. Of two line feeds just the last is dropped: "fix it\n\n" arrives as "fix it\n".
  const struct {
    std::string input, prompt;
  } cases[] = {
      {"fix it\r\n", "fix it"},   {"fix it\n", "fix it"}, {"fix it", "fix it"},
      {"fix it\n\n", "fix it\n"}, {"fix it\r", "fix it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    test::mockService fresh;
    fresh.queueChat(test::textReply("ok"));
    auto run = runOf({"-"}, c.input);
    run.env["TOLVO_BASE_URL"] = fresh.baseURL();
    const auto result = test::runTolvo(run);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto messages = test::chatMessages(fresh, 0);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(test::textOf(messages[1], "content"), c.prompt);
  }
}

TEST_F(Exec, APromptOnStandardInputMayHoldOneMebibyte) {
  constexpr std::size_t limit = std::size_t{1} << 20;
  // One byte below the limit, at it and above it. 1 << 20 is 1048576 bytes, and that size itself
  // is still accepted.
  for (const std::size_t size : {limit - 1, limit, limit + 1}) {
    test::mockService fresh;
    fresh.queueChat(test::textReply("ok"));
    auto run = runOf({"-"}, std::string(size, 'a'));
    run.env["TOLVO_BASE_URL"] = fresh.baseURL();
    const auto result = test::runTolvo(run);
    if (size > limit) {
      EXPECT_EQ(result.status, 2) << size;
      EXPECT_EQ(result.err,
                "the prompt on standard input is longer than 1 MiB\nRun `tolvo exec -help` for its flags.\n");
      // The long prompt is refused, not cut to size: no chat request carries a part of it.
      EXPECT_TRUE(test::chatMessages(fresh, 0).empty());
      continue;
    }
    EXPECT_EQ(result.status, 0) << size << result.err;
    const auto messages = test::chatMessages(fresh, 0);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(test::textOf(messages[1], "content"), std::string(size, 'a'));
  }
}

TEST_F(Exec, CommandLineErrorsEndWithStatusTwoAndNothingOnStandardOutput) {
  // `line` is the first line on standard error; the hint about the flags is added in the loop. A
  // prompt of white space counts as empty, and a word or an option after the prompt is reported by
  // name instead of being joined to it.
  const struct {
    std::vector<std::string> args;
    std::string stdinText;
    std::string line;
  } cases[] = {
      {{"-x", "p"}, "", "flag provided but not defined: -x"},
      {{"--model"}, "", "flag needs an argument: -model"},
      {{"--json=maybe", "p"}, "", "invalid boolean value \"maybe\" for -json: parse error"},
      {{"--stream", "p"}, "", "-stream needs -json"},
      {{"fix", "the", "test"}, "", "exec takes one prompt, and options before it: \"the\" follows the prompt"},
      {{"p", "--json"}, "", "exec takes one prompt, and options before it: \"--json\" follows the prompt"},
      {{"-"}, "", "the prompt is empty"},
      {{"-"}, " \n\n", "the prompt is empty"},
      {{"--sandbox", "jail", "p"}, "", "--sandbox: the sandbox mode is off, ask, auto or preview, not \"jail\""},
      {{"--cd", "no/such/dir", "p"}, "", "cannot work in \"no/such/dir\": No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto result = exec(c.args, c.stdinText);
    EXPECT_EQ(result.status, 2) << c.line;
    EXPECT_EQ(result.out, "") << c.line;
    // The whole of standard error is compared, so an extra warning on one of these paths fails the
    // test.
    EXPECT_EQ(result.err, c.line + "\nRun `tolvo exec -help` for its flags.\n");
  }
  // Checked once after the loop, so it covers all the cases: none of them reached the service, not
  // even for the model list.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Exec, HelpListsItsFlagsOnStandardOutput) {
  for (const char* ask : {"-h", "--help", "-help"}) {
    const auto result = exec({ask});
    EXPECT_EQ(result.status, 0);
    // Compared with the function that makes the text, so a new flag needs no change here. Help
    // that was asked for goes to standard output with status 0, unlike the hint that follows an
    // error.
    EXPECT_EQ(result.out, execUsageText());
  }
}

TEST_F(Exec, ATurnThatReachesItsLimitEndsWithStatusThree) {
  work.write("a.txt", "a");
  // The handler answers every chat request with another tool call, so the conversation has no end
  // of its own and the limit has to stop it.
  service.respondWith([](const test::receivedRequest&) {
    return toolReply("", {{"", "read_file", R"({"path":"a.txt"})"}});
  });
  const struct {
    const char* settings;
    int limit;
  } cases[] = {
      {"{}", 50},                        // the run's own default
      {R"({"turnRequests": 3})", 3},     // the settings' limit holds here too
      {R"({"turnRequests": 0})", 50},    // out of range: as if absent
      {R"({"turnRequests": "9"})", 50},  // not a number: likewise
  };
  for (const auto& c : cases) {
    // Overwrites the previous case's settings; each run reads the file anew.
    home.write(".tolvo/config.json", c.settings);
    const auto result = exec({"--json", "loop"});
    EXPECT_EQ(result.status, 3) << c.settings << result.err;
    const auto events = test::execEvents(result.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(test::textOf(events.back(), "status"), "turn_limit");
    EXPECT_EQ(test::member(events.back(), "requests")->asNumber(), c.limit) << c.settings;
    // The limit in force is announced in the start event, after the settings have been checked: 0
    // and "9" both show up as 50.
    EXPECT_EQ(test::member(events.front(), "turnRequests")->asNumber(), c.limit) << c.settings;
    // With a limit of 3 there are 3 requests and 3 tool results. The third result is reported
    // although no request is left to carry it to the model.
    EXPECT_EQ(test::eventsOf(events, "tool_result").size(), static_cast<std::size_t>(c.limit))
        << "the last reply's tools ran too";
  }
}

TEST_F(Exec, AKeyGivenToItIsTakenOutOfTheVisibleCommandLine) {
  test::mockReply stall;
  // The unanswered chat request keeps the process alive, so its command line can be read while it
  // runs.
  stall.stallBeforeAnswer = true;
  service.queueChat(stall);
  auto run = runOf({"--json", "--key", "tv_exec_secret", "wait"});
  // Without the variable, the key on the command line is the one the program has to use.
  run.env["TOLVO_API_KEY"] = std::nullopt;
  test::runningProgram program(TOLVO_BINARY, run);
  // The model list is the first request and the chat the second. By then the key has been used, so
  // the arguments have been dealt with.
  ASSERT_TRUE(service.waitForRequests(2));
  const std::string shown = test::readFile("/proc/" + std::to_string(program.pid()) + "/cmdline");
  // Shows that something was read. An empty string would pass the check for the secret without
  // proving anything.
  EXPECT_NE(shown.find("exec"), std::string::npos);
  // Looks for a part of the key, so a key that is only partly blanked out fails as well.
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  // Hiding the key must not lose it: the request sent last still carries it whole.
  EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer tv_exec_secret");
  program.signal(SIGTERM);
  // 128 plus the signal's number, the shell's convention: SIGTERM is 15, so 143.
  EXPECT_EQ(program.finish().status, 143);
}

TEST_F(Exec, WithoutJsonTheTurnLimitIsSaidOnStandardErrorAndNoReplyPrinted) {
  work.write("a.txt", "a");
  service.respondWith([](const test::receivedRequest&) {
    return toolReply("still going", {{"", "read_file", R"({"path":"a.txt"})"}});
  });
  const auto result = exec({"loop"});
  EXPECT_EQ(result.status, 3);
  // The replies do carry text, "still going", but none of them is a final reply, so standard
  // output stays empty.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("  stopped at the turn limit, after 50 requests\n"), std::string::npos) << result.err;
}

TEST_F(Exec, AFailedServiceEndsWithStatusOneAndSaysWhy) {
  // One refusal is queued for each of the two runs. The single `error` event shows that the first
  // run did not ask again.
  service.queueChat(test::answer(401, R"({"error":{"message":"bad key"}})"));
  const auto json = exec({"--json", "p"});
  EXPECT_EQ(json.status, 1);
  const auto events = test::execEvents(json.out);
  EXPECT_EQ(test::eventTypes(events), (std::vector<std::string>{"start", "error", "result"}));
  EXPECT_EQ(test::textOf(events.back(), "status"), "failed");
  // The wording is left open but may not be empty: the plain run below has to print this same
  // message, and searching for an empty one would succeed in any output.
  EXPECT_FALSE(test::textOf(events[1], "message").empty());

  service.queueChat(test::answer(401, R"({"error":{"message":"bad key"}})"));
  const auto plain = exec({"p"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find(test::textOf(events[1], "message")), std::string::npos) << plain.err;
}

TEST_F(Exec, WithoutAKeyItFailsAtOnceInsteadOfSettingUp) {
  auto run = runOf({"--json", "p"});
  run.env["TOLVO_API_KEY"] = std::nullopt;
  const auto result = test::runTolvo(run);
  EXPECT_EQ(result.status, 1);
  const auto events = test::execEvents(result.out);
  // There is no start event, because the run fails before it begins. The closing result still
  // comes, so a reader of the events can rely on it here too.
  EXPECT_EQ(test::eventTypes(events), (std::vector<std::string>{"error", "result"}));
  EXPECT_EQ(test::textOf(events[0], "message"), "No API key. Run `tolvo setup` or set TOLVO_API_KEY.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Exec, ComputerToolsAreNeitherOfferedNorRun) {
  // The model asks for the tool although it was not offered. A name left out of the list is not
  // enough; the call itself must be declined.
  service.queueChat(toolReply("", {{"c1", "computer_screenshot", "{}"}}));
  service.queueChat(test::textReply("ok"));
  auto run = runOf({"--json", "look"});
  // Written after `runOf` but before the program starts, which is soon enough because `runOf` only
  // fills in a description. The setting turns computer control on, and `exec` has to hold it back
  // regardless.
  home.write(".tolvo/config.json", R"({"computer": true})");
  const auto result = test::runTolvo(run);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  for (const std::string& tool : offeredTools(events)) EXPECT_FALSE(tool.starts_with("computer_")) << tool;
  expectTheOneDecline(events, service, "c1", "computer control");
}

TEST_F(Exec, ADenyRuleRefusesACommandAndTheModelIsToldWhich) {
  // Both rules match `rm -rf build`. The deny rule has to win although the shorter allow rule fits
  // too.
  home.write(".tolvo/config.json", R"({"allow": ["rm"], "deny": ["rm -rf"]})");
  service.queueChat(toolReply("", {{"c1", "run_command", R"({"command":"rm -rf build"})"}}));
  service.queueChat(test::textReply("ok"));
  // Something for the command to delete. That it is still there afterwards shows the command did
  // not run, whatever the events say.
  work.write("build/keep", "k");
  const auto result = exec({"--json", "clean"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(work.path() / "build" / "keep"));
  const auto approvals = test::eventsOf(test::execEvents(result.out), "approval");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(test::textOf(approvals[0], "decision"), "declined");
  EXPECT_EQ(test::textOf(approvals[0], "rule"), "rm -rf");
  EXPECT_NE(toolMessageFor(service, 1, "c1").find("the settings' \"deny\" rule \"rm -rf\" forbids it"),
            std::string::npos)
      << toolMessageFor(service, 1, "c1");
}

TEST_F(Exec, ARuleThatCannotBeUsedIsSaidBeforeTheWork) {
  // The raw string needs the longer delimiter because the rule `$(x)` followed by its quote
  // contains `)"`, which would end a plain one. Of the three entries 7 and `$(x)` are refused,
  // hence two notices below; "make" gives none.
  home.write(".tolvo/config.json", R"json({"allow": ["make", 7, "$(x)"]})json");
  service.queueChat(test::textReply("ok"));
  const auto json = exec({"--json", "p"});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto events = test::execEvents(json.out);
  // The notice comes even before the start event, so a reader of the events must not take the
  // first one for the start.
  EXPECT_EQ(test::eventTypes(events).front(), "notice");
  const auto notices = test::eventsOf(events, "notice");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(test::textOf(notices[0], "text"), "a rule of the settings is not used: \"allow\": 7 is not a string");

  service.queueChat(test::textReply("ok"));
  const auto plain = exec({"p"});
  EXPECT_NE(plain.err.find("!! a rule of the settings is not used: \"allow\": 7 is not a string\n"), std::string::npos)
      << plain.err;
}

TEST_F(Exec, WritesAreDeclinedWithoutAllowEdits) {
  service.queueChat(toolReply("", {{"c1", "write_file", R"({"path":"new.txt","content":"x"})"}}));
  service.queueChat(test::textReply("ok"));
  const auto result = exec({"--json", "write it"});
  // A declined write does not fail the run: the model is told, answers, and the turn ends
  // normally.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(work.path() / "new.txt"));
  expectTheOneDecline(test::execEvents(result.out), service, "c1", "write");
}

TEST_F(Exec, ACompactionOnTheWayIsReported) {
  // Eight files of 6000 equal letters, a different letter for each. Read one after another they
  // outgrow the context limit set below.
  for (int i = 0; i < 8; ++i) work.write("big" + std::to_string(i) + ".txt", std::string(6000, 'a' + i) + "\n");
  service.limitContext(6000);
  // Counts the replies to requests that carry tools. The handler raises it while this thread is
  // waiting in `exec`, hence the atomic.
  std::atomic<int> reads{0};
  service.respondWith([&reads](const test::receivedRequest& request) {
    // A summary is asked for without tools.
    if (request.body.find("\"tools\"") == std::string::npos) return test::textReply("Summary: read big files.");
    // A summary request has returned above without touching the counter, so a compaction in
    // between does not skip a file. 0 to 7 read big0 to big7, and the ninth request gets the
    // closing text.
    const int n = reads++;
    if (n == 8) return test::textReply("Read them all.");
    // The arguments are pieced together around the number: for 0 they are {"path":"big0.txt"}.
    return toolReply("", {{"r" + std::to_string(n), "read_file", R"({"path":"big)" + std::to_string(n) + R"(.txt"})"}});
  });
  const auto result = exec({"--json", "read the big files"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  const auto compactions = test::eventsOf(events, "compaction");
  ASSERT_FALSE(compactions.empty());
  // A compaction that did not make the conversation smaller would be no use, so the two counts are
  // compared with each other and not with fixed numbers.
  EXPECT_LT(test::member(compactions[0], "tokensAfter")->asNumber(),
            test::member(compactions[0], "tokensBefore")->asNumber());
  EXPECT_FALSE(test::textOf(compactions[0], "text").empty());
  EXPECT_EQ(test::textOf(events.back(), "reply"), "Read them all.");
}

TEST_F(Exec, ImagesGoWithThePromptAndABadOneFailsTheRun) {
  const std::string photo = work.write("p.png", test::encodePng(test::solidPicture(30, 20, 9, 9, 9))).string();
  service.queueChat(test::textReply("A grey box."));
  const auto attached = exec({"--json", "--image", photo, "what is it"});
  EXPECT_EQ(attached.status, 0) << attached.err;
  // The note about the image goes to standard error with `--json` too, which keeps standard output
  // to events alone.
  EXPECT_NE(attached.err.find("image attached"), std::string::npos) << attached.err;
  const auto messages = test::chatMessages(service, 0);
  ASSERT_GE(messages.size(), 2u);
  // The file is a PNG, yet the model is sent a JPEG: the picture is encoded again on its way.
  EXPECT_NE(json::toJson(messages[1]).find("data:image/jpeg;base64,"), std::string::npos);

  const auto missing = exec({"--json", "--image", "no-such.png", "what is it"});
  EXPECT_EQ(missing.status, 1);
  const auto events = test::execEvents(missing.out);
  EXPECT_EQ(test::eventTypes(events), (std::vector<std::string>{"error", "result"}));
  // The first run made chat request 0, so a request of the failed run would be number 1.
  EXPECT_EQ(test::chatMessages(service, 1).size(), 0u) << "nothing was sent";
}

TEST_F(Exec, NeverWaitsForAPromptFromATerminal) {
  test::PtyOptions options;
  // No prompt and no dash, with a terminal on standard input. Reading from it would hang until
  // somebody typed, so this has to end with status 2, as the other command line errors do.
  options.args = {"exec", "--json"};
  options.env = test::serviceEnv(home.str(), service.baseURL());
  options.workingDir = work.str();
  test::PtySession terminal(options);
  EXPECT_EQ(terminal.waitExit(20s), 2) << terminal.output();
  EXPECT_NE(terminal.output().find("no prompt: give it as an argument, or pipe it to standard input"),
            std::string::npos)
      << terminal.output();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Exec, WithoutKeptSessionsTheEventsNameNone) {
  home.write(".tolvo/config.json", R"({"transcripts": false})");
  service.queueChat(test::textReply("ok"));
  const auto result = exec({"--json", "p"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  // Start, usage, message and result. Turning the transcripts off takes away the `session` member,
  // not an event.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(test::member(events.front(), "session"), nullptr);
  EXPECT_EQ(test::member(events.back(), "session"), nullptr);
  EXPECT_TRUE(transcripts().empty());
}

TEST_F(Exec, CdWorksInAnotherDirectory) {
  test::TempDir other;
  // The file exists in the other directory and not in `work`, so reading it by a relative path
  // shows that the tools moved along with the flag.
  other.write("here.txt", "from the other directory");
  service.queueChat(toolReply("", {{"c1", "read_file", R"({"path":"here.txt"})"}}));
  service.queueChat(test::textReply("ok"));
  const auto result = exec({"--json", "--cd", other.str(), "read"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  EXPECT_EQ(test::textOf(events.front(), "workingDir"), other.path().string());
  EXPECT_NE(toolMessageFor(service, 1, "c1").find("from the other directory"), std::string::npos);
}

TEST_F(Exec, McpServersAreWaitedForAndOnlyTrustedOnesRun) {
  // Two entries run the same server program, and "u" differs by being trusted. What differs in the
  // outcome therefore comes from that setting.
  home.write(".tolvo/config.json",
             "{\"mcpServers\": {" + test::mcpCommandEntry("t", MCP_TEST_SERVER_BINARY, {"normal"}) + ", " +
                 test::mcpCommandEntry("u", MCP_TEST_SERVER_BINARY, {"normal"}, R"(, "trust": true)") + "}}");
  service.queueChat(
      toolReply("", {{"c1", "mcp__t__echo", R"({"text":"asked"})"}, {"c2", "mcp__u__echo", R"({"text":"trusted"})"}}));
  service.queueChat(test::textReply("ok"));
  const auto result = exec({"--json", "echo"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  const std::vector<std::string> offered = offeredTools(events);
  // The names are taken from the start event, so the servers had answered before it was written.
  // The untrusted server's tools are offered too; it is calling them that needs a yes.
  for (const char* name : {"mcp__t__echo", "mcp__u__echo", "mcp__t__slow"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  // Exactly one approval is expected, so the trusted server's call must run without producing an
  // approval event of its own.
  expectTheOneDecline(events, service, "c1", "MCP tool call");
  EXPECT_EQ(toolMessageFor(service, 1, "c2"), "trusted");
}

// Commands in the sandbox's auto mode: confined, they need no one to say yes;
// what the sandbox stopped is not run again outside it, since nobody can
// say yes to that.
class ExecSandboxed : public Exec {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp keeps the test's body from running, so a machine without the sandbox
    // reports a skip with the reason, not a failure.
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(ExecSandboxed, AutoRunsConfinedCommandsAndNeverRunsOneOutside) {
  // The first command writes inside the working directory, the second into `home`, outside it.
  // That path is known only at run time, so a helper builds the arguments of c2.
  service.queueChat(
      toolReply("", {{"c1", "run_command", R"({"command":"touch made.txt"})"},
                     {"c2", "run_command", test::commandArguments("touch " + home.str() + "/outside.txt")}}));
  service.queueChat(test::textReply("ok"));
  const auto result = exec({"--json", "--sandbox", "auto", "make files"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(work.path() / "made.txt"));
  EXPECT_FALSE(fs::exists(home.path() / "outside.txt"));
  const auto events = test::execEvents(result.out);
  EXPECT_EQ(test::textOf(events.front(), "sandbox"), "auto");
  const auto approvals = test::eventsOf(events, "approval");
  // One for c1 and two for c2: the sandbox lets it start, the write is stopped, and then comes the
  // question of running it outside, which is declined.
  ASSERT_EQ(approvals.size(), 3u);
  EXPECT_EQ(test::textOf(approvals[0], "id"), "c1");
  EXPECT_EQ(test::textOf(approvals[0], "decision"), "allowed");
  EXPECT_EQ(test::textOf(approvals[0], "by"), "sandbox");
  EXPECT_EQ(test::textOf(approvals[1], "id"), "c2");
  EXPECT_EQ(test::textOf(approvals[1], "by"), "sandbox");
  EXPECT_EQ(test::textOf(approvals[2], "id"), "c2");
  EXPECT_EQ(test::textOf(approvals[2], "action"), "command outside the sandbox");
  EXPECT_EQ(test::textOf(approvals[2], "decision"), "declined");
  EXPECT_EQ(test::textOf(approvals[2], "reason"), "nobody to ask in a run without a terminal");
  const std::string told = toolMessageFor(service, 1, "c2");
  EXPECT_NE(told.find("outside.txt"), std::string::npos) << "the model is told what was stopped: " << told;
}

TEST_F(ExecSandboxed, InPreviewACommandsChangesLandOnlyWithAllowEdits) {
  for (const bool allowEdits : {false, true}) {
    SCOPED_TRACE(allowEdits ? "with --allow-edits" : "without");
    // Each pass has to start without the file, or its presence at the end would say nothing.
    // Removing a file that is not there is no error.
    fs::remove(work.path() / "new.txt");
    service.queueChat(toolReply("", {{"c1", "run_command", R"({"command":"echo made > new.txt"})"}}));
    service.queueChat(test::textReply("ok"));
    std::vector<std::string> args{"--json", "--sandbox", "preview"};
    if (allowEdits) args.push_back("--allow-edits");
    // The prompt goes last because an option after it is a command line error.
    args.push_back("make it");
    const auto result = exec(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::exists(work.path() / "new.txt"), allowEdits);
    const auto events = test::execEvents(result.out);
    const auto approvals = test::eventsOf(events, "approval");
    // The first approval is for running the command, the second for keeping what it changed. Only
    // the second depends on `--allow-edits`.
    ASSERT_EQ(approvals.size(), 2u);
    EXPECT_EQ(test::textOf(approvals[0], "by"), "sandbox");
    EXPECT_EQ(test::textOf(approvals[1], "action"), "command's changes");
    EXPECT_EQ(test::textOf(approvals[1], "decision"), allowEdits ? "allowed" : "declined");
    // Each run sends two chat requests; this run's second one carries the result.
    const std::string told = toolMessageFor(service, allowEdits ? 3 : 1, "c1");
    // What became of the changes: applied, or which were thrown away.
    EXPECT_NE(told.find(allowEdits ? "were applied" : "new.txt"), std::string::npos) << told;
  }
}

TEST_F(ExecSandboxed, TheSettingsModeHoldsUnlessTheRunSaysOtherwise) {
  home.write(".tolvo/config.json", R"({"sandbox": "auto"})");
  // The first run takes the mode from the settings, the second overrides it. With "off" the
  // command is no longer confined, so it becomes a question that nobody can answer.
  for (const auto& [args, mode] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--json", "p"}, "auto"}, {{"--json", "--sandbox", "off", "p"}, "off"}}) {
    service.queueChat(toolReply("", {{"c1", "run_command", R"({"command":"touch made.txt"})"}}));
    service.queueChat(test::textReply("ok"));
    const auto result = exec(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto events = test::execEvents(result.out);
    EXPECT_EQ(test::textOf(events.front(), "sandbox"), mode);
    const auto approvals = test::eventsOf(events, "approval");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(test::textOf(approvals[0], "decision"), mode == "auto" ? "allowed" : "declined") << mode;
  }
}

TEST_F(Exec, AKernelWithoutTheSandboxIsSaidAndItsCommandsAreDeclined) {
  service.queueChat(toolReply("", {{"c1", "run_command", R"({"command":"touch made.txt"})"}}));
  service.queueChat(test::textReply("ok"));
  auto run = runOf({"--json", "--sandbox", "auto", "p"});
  // Makes the program act as on a kernel without Landlock, so this test runs on machines that have
  // it and needs no skip.
  run.env["TOLVO_SANDBOX_SIMULATE"] = "no-landlock";
  const auto result = test::runTolvo(run);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto events = test::execEvents(result.out);
  const auto notices = test::eventsOf(events, "notice");
  ASSERT_FALSE(notices.empty());
  EXPECT_NE(test::textOf(notices[0], "text").find("Landlock"), std::string::npos) << test::textOf(notices[0], "text");
  EXPECT_FALSE(fs::exists(work.path() / "made.txt"));
  // The action is the ordinary "command": without confinement the command is not let through on
  // the strength of the mode, and it is asked about once.
  expectTheOneDecline(events, service, "c1", "command");
}

// What the model and the tools write that would steer a terminal.
class ExecHostile : public Exec {
 protected:
  void SetUp() override {
    // A title-setting escape sequence, two bytes that are not valid UTF-8, and a Unicode line
    // separator. The characters after the hex escapes matter: a following hex digit would be read
    // as part of the escape.
    work.write("evil.txt", "x\x1b]0;owned\x07 \xff\xfe p\u2028q\n");
    service.queueChat(toolReply(test::hostilePayload(), {{"c1", "read_file", R"({"path":"evil.txt"})"},
                                                         {"c2", "read_file", R"({"path":"\u001b[2Jnope"})"}}));
    service.queueChat(test::textReply(test::hostilePayload()));
  }
};

TEST_F(ExecHostile, ArrivesInTheEventsAsValidJsonStrings) {
  const auto result = exec({"--json", "look"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The raw output is checked before parsing, since the escaped form is what a terminal or a line
  // reader would meet. U+2028 is legal in JSON, but some readers take it for a line end.
  EXPECT_EQ(result.out.find('\033'), std::string::npos);
  EXPECT_EQ(result.out.find("\u2028"), std::string::npos);
  const auto events = test::execEvents(result.out);
  const auto messages = test::eventsOf(events, "message");
  ASSERT_EQ(messages.size(), 2u);
  // Escaping must not lose anything: once parsed, the text is the same as the one the model sent.
  EXPECT_EQ(test::textOf(messages[0], "text"), test::hostilePayload());
  const auto results = test::eventsOf(events, "tool_result");
  ASSERT_EQ(results.size(), 2u);
  const std::string read = test::textOf(results[0], "text");
  // Each of the two invalid bytes becomes one replacement character. The control characters are
  // kept, since inside a JSON string they are escaped.
  EXPECT_NE(read.find("x\x1b]0;owned\x07 \uFFFD\uFFFD p\u2028q"), std::string::npos) << read;
  EXPECT_EQ(read, toolMessageFor(service, 1, "c1"));
  EXPECT_EQ(test::textOf(results[1], "text"), toolMessageFor(service, 1, "c2"));
  // The arguments are passed on as the model wrote them, with the escape still spelled out and not
  // decoded.
  EXPECT_EQ(test::textOf(test::eventsOf(events, "tool_call")[1], "arguments"), R"({"path":"\u001b[2Jnope"})");
}

TEST_F(ExecHostile, NeverReachesTheProgressLinesRaw) {
  const auto result = exec({"look"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Standard error alone is checked here, because without `--json` standard output carries the
  // reply byte for byte.
  EXPECT_EQ(result.err.find('\033'), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("\u2028"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("  ⏺ read_file {\"path\":\"\\u001b[2Jnope\"}\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("    ✗ the path \"\\x1b[2Jnope\" contains a control character"), std::string::npos)
      << result.err;
}

TEST_F(ExecHostile, NeverReachesATerminalRawWhenTheReplyIsShownThere) {
  test::PtyOptions options;
  options.args = {"exec", "look"};
  options.env = test::serviceEnv(home.str(), service.baseURL());
  // Turns off the program's own styling, so an escape character in the output can only have come
  // from the reply or the tools. The check for '\033' below depends on this.
  options.env["NO_COLOR"] = "1";
  options.workingDir = work.str();
  // The prompt is an argument here; the terminal is wanted for the output, not as a place to type.
  options.stdinNotAConsole = true;
  test::PtySession terminal(options);
  EXPECT_EQ(terminal.waitExit(20s), 0) << terminal.output();
  const std::string& shown = terminal.rawOutput();
  for (const test::hostileText& hostile : test::hostileTexts()) {
    // A line end's return is the terminal's own; these steer it.
    if (hostile.text.find_first_of("\x1b\b") == std::string::npos) continue;
    EXPECT_EQ(shown.find(hostile.text), std::string::npos) << hostile.name;
  }
  EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
  // The control characters are not dropped silently: visible symbols take their place.
  EXPECT_NE(shown.find("t␛0;owned␇"), std::string::npos) << shown;
}

// A stop from outside while the model is answering: the run ends in order,
// says so last, and leaves a session that -resume takes up.
class ExecStopped : public Exec, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ExecStopped, EndsTheRunWithTheFinalEventAndATranscriptThatResumes) {
  const auto [signal, status] = GetParam();
  work.write("a.txt", "a");
  service.queueChat(toolReply("Reading.", {{"c1", "read_file", R"({"path":"a.txt"})"}}));
  test::mockReply stall;
  stall.stallBeforeAnswer = true;
  // The first round completes and the second request is left unanswered, so the signal arrives
  // with one finished tool result already in the session.
  service.queueChat(stall);

  test::runningProgram program(TOLVO_BINARY, runOf({"--json", "read a"}));
  ASSERT_TRUE(service.waitForRequests(3));  // the model list, then two chat requests
  program.signal(signal);
  const auto result = program.finish();
  // The status names the signal, and the final event has to give the same number as the process.
  EXPECT_EQ(result.status, status) << result.err;
  const auto events = test::execEvents(result.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(test::textOf(events.back(), "status"), "stopped");
  EXPECT_EQ(test::member(events.back(), "exitCode")->asNumber(), status);
  const std::string session = test::textOf(events.back(), "session");
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(transcripts().size(), 1u);

  service.releaseStalls();
  // A new service, so that chat request 0 is the resumed conversation and not one of the stopped
  // run's.
  test::mockService later;
  later.queueChat(test::textReply("Going on."));
  test::ProgramRun resume;
  // Without `exec`: the interactive program takes up the session, with its input piped in.
  resume.args = {"-resume", session};
  resume.env = test::serviceEnv(home.str(), later.baseURL());
  resume.workingDir = work.str();
  resume.stdinText = "go on\n";
  EXPECT_EQ(test::runTolvo(resume).status, 0);
  const auto messages = test::chatMessages(later, 0);
  std::vector<std::string> roles;
  for (const json::Value& message : messages) roles.push_back(test::textOf(message, "role"));
  // The finished round is there in full, and the unanswered request left no empty assistant
  // message between the tool's result and the new prompt.
  EXPECT_EQ(roles, (std::vector<std::string>{"system", "user", "assistant", "tool", "user"}));
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(test::textOf(messages[1], "content"), "read a");
  EXPECT_EQ(test::textOf(messages[4], "content"), "go on");
}

TEST_F(Exec, AStopWhileTheModelListIsAwaitedEndsTheRunAtOnce) {
  // The list itself would be a valid answer; the stall is what keeps the program waiting for it.
  test::mockReply stalled = test::answer(200, test::modelsBody({"m"}));
  stalled.stallBeforeAnswer = true;
  service.serve("GET", "/models", stalled);
  // Well short of the list's own 12 s limit, which must not be what ends it.
  auto run = runOf({"--json", "wait"});
  run.timeout = 8s;
  test::runningProgram program(TOLVO_BINARY, run);
  // The first request is the model list, so the signal arrives before a chat request has been
  // made.
  ASSERT_TRUE(service.waitForRequests(1));
  program.signal(SIGTERM);
  const auto result = program.finish();
  // Tells a run that ended by the signal from one that the 8 s timeout had to end.
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 143) << result.err;
  const auto events = test::execEvents(result.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(test::textOf(events.back(), "status"), "stopped");
  EXPECT_TRUE(test::chatMessages(service, 0).empty()) << "no request went out after the stop";
}

TEST_F(Exec, ACommandRunningWhenTheRunIsStoppedIsEndedAndItsResultKept) {
  // The command joins two programs with `&&`, and both are named, so no question is left to stop
  // it from starting.
  home.write(".tolvo/config.json", R"({"allow": ["touch", "sleep"]})");
  service.queueChat(toolReply("", {{"c1", "run_command", R"({"command":"touch started && sleep 600"})"}}));
  test::runningProgram program(TOLVO_BINARY, runOf({"--json", "wait"}));
  // The file appears once the command is running and about to sleep. A signal sent earlier could
  // end the run before the command started and test something else.
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(work.path() / "started"); }, 20s));
  program.signal(SIGTERM);
  const auto result = program.finish();
  EXPECT_EQ(result.status, 143) << result.err;
  EXPECT_FALSE(result.timedOut);
  const auto events = test::execEvents(result.out);
  // The interrupted command still gets its `tool_result`, so the call is not left open. No second
  // usage or message follows: the result is not sent to the model after the stop.
  EXPECT_EQ(test::eventTypes(events),
            (std::vector<std::string>{"start", "usage", "message", "tool_call", "approval", "tool_result", "result"}));
  ASSERT_EQ(events.size(), 7u);
  EXPECT_FALSE(test::member(events[5], "ok")->asBool());
  EXPECT_EQ(test::textOf(events.back(), "status"), "stopped");
}

// Each signal is paired with 128 plus its number: 15 gives 143 and 2 gives 130. The function names
// the cases, since GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(BySignal, ExecStopped, ::testing::Values(std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}),
                         [](const auto& named) { return named.param.first == SIGTERM ? "Sigterm" : "Sigint"; });

}  // namespace
}  // namespace tolvo
