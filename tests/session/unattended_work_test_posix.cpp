// A task handed over and left to run, through the real binary in a
// terminal: answers that hold for the session and a no with a reason, the
// settings' allow and deny rules, turns longer than eight requests, and the
// session context with the project's instructions in the first request, as
// servers with strict chat templates accept it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/agent_session.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The call takes index 0, which suits a reply with a single call; a reply with several needs that
// number rewritten for the others, as the test of the allow and deny rules does. The line goes
// through quotedJson, so quotes or backslashes in it keep the arguments valid JSON.
std::string command(std::string_view id, std::string_view line) {
  return test::chunk::toolCall(0, id, "run_command", R"({"command":)" + test::quotedJson(line) + "}");
}

// Counts matches that don't overlap, since the search resumes after the whole match: "aa" is found
// once in "aaa". `what` must not be empty, as the search would then never move on.
std::size_t countOf(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The content of every tool message of the newest chat request, by call id.
std::map<std::string, std::string> toolResults(const test::mockService& service) {
  // The service records requests to other paths too, so only the chat ones are counted. Their
  // index starts at 0, which makes chats - 1 the newest; at least one must have been sent, or the
  // unsigned subtraction wraps round.
  std::size_t chats = 0;
  for (const auto& request : service.requests()) chats += request.path.ends_with("/chat/completions") ? 1 : 0;
  std::map<std::string, std::string> results;
  // A chat request repeats the conversation so far, so the newest one also holds results of
  // earlier calls: after c3 in the first test, c2's is still there. Messages without a
  // tool_call_id are passed over.
  for (const json::Value& message : test::chatMessages(service, chats - 1))
    if (const json::Value* id = test::member(message, "tool_call_id"))
      results[id->asString()] = test::member(message, "content")->asString();
  return results;
}

class UnattendedWork : public ::testing::Test {
 protected:
  // Replaces the whole settings file. The unnamed stream closes at the end of its statement, so
  // the text is on disk when a session started afterwards reads it. Call it before start().
  void settings(std::string_view text) {
    fs::create_directories(home.path() / ".tolvo");
    std::ofstream(home.path() / ".tolvo" / "config.json", std::ios::binary) << text;
  }
  // Returns once the first prompt shows, so a test can type at once and whatever the program
  // prints before that prompt is already in output().
  std::unique_ptr<test::PtySession> start(const fs::path& dir, std::vector<std::string> args = {}) {
    test::PtyOptions options;
    options.args = std::move(args);
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["NO_COLOR"] = "1";
    // A fixed width keeps the screen the same whatever terminal the tests are run from.
    options.env["COLUMNS"] = "100";
    options.workingDir = dir.string();
    auto session = std::make_unique<test::PtySession>(options);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_TRUE(session->waitFor("> ", 20s)) << session->output();
    return session;
  }
  // The user messages of the newest chat request, as sent.
  std::vector<std::string> userTexts() {
    // Counted as in toolResults, with the same need for at least one chat request before the call.
    std::size_t chats = 0;
    for (const auto& request : service.requests()) chats += request.path.ends_with("/chat/completions") ? 1 : 0;
    std::vector<std::string> texts;
    for (const json::Value& message : test::chatMessages(service, chats - 1))
      if (test::member(message, "role")->asString() == "user")
        texts.push_back(test::member(message, "content")->asString());
    return texts;
  }
  // Types the answer once the next question shows.
  void answer(test::PtySession& session, const std::string& typed) {
    ASSERT_TRUE(session.waitFor("[y/N] ", 15s)) << session.output();
    session.type(typed + "\r");
  }

  // gtest makes a new fixture for each test, so folders, settings and queued replies don't carry
  // over. Sessions are locals of the test body and so end before the service and the folders they
  // use are destroyed.
  test::TempDir home;
  test::TempDir work;
  test::mockService service;
};

TEST_F(UnattendedWork, AlwaysHoldsForTheSameCommandInLaterTurnsAndAReasonReachesTheModel) {
  // Replies are used up in order, one for each chat request. The first turn takes two, the call
  // and the closing text; the second takes three, as c2 runs unasked and its result leads straight
  // to c3.
  service.queueChat(test::eventStream({command("c1", "echo one")}));
  service.queueChat(test::textReply("done"));
  service.queueChat(test::eventStream({command("c2", "echo one")}));
  service.queueChat(test::eventStream({command("c3", "echo two")}));
  service.queueChat(test::textReply("understood"));
  auto session = start(work.path());

  session->type("first\r");
  ASSERT_TRUE(session->waitFor("y yes · a always, this session · n no · or say why not")) << session->output();
  answer(*session, "a");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  session->type("again\r");
  // c2 repeats the line that was answered with always, so the first question of this turn is c3's
  // and the typed reason lands there. Were c2 asked about as well, the reason would go to it and
  // the count of questions below would be off.
  answer(*session, "not two, use three");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();

  const std::string& screen = session->output();
  // Three commands but two questions: c1 and c3.
  EXPECT_EQ(countOf(screen, "[y/N]"), 2u) << screen;
  EXPECT_EQ(countOf(screen, "y yes · a always"), 1u) << "said once, at the first question";
  EXPECT_NE(screen.find("Run echo two? [y/N]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("you answered always to it in this session — no question asked"), std::string::npos);
  const auto results = toolResults(service);
  // The result is the command's output without its final line break.
  EXPECT_EQ(results.at("c2"), "one");
  // An answer that is none of the offered ones counts as a no, and its text is added behind the
  // fixed sentence.
  EXPECT_EQ(results.at("c3"),
            "The user declined this command. Ask before trying again. The user's reason: not two, use three");
}

TEST_F(UnattendedWork, AlwaysAtAWriteAllowsTheSessionsLaterChangesAndStillShowsThem) {
  // Both strings are quoted as JSON, so the line breaks in the contents reach the tool as line
  // breaks.
  const auto write = [](std::string_view id, std::string_view path, std::string_view content) {
    return test::chunk::toolCall(
        0, id, "write_file",
        R"({"path":)" + test::quotedJson(path) + R"(,"content":)" + test::quotedJson(content) + "}");
  };
  service.queueChat(test::eventStream({write("w1", "a.txt", "first\n")}));
  service.queueChat(test::textReply("one written"));
  service.queueChat(test::eventStream({write("w2", "b.txt", "second file\n")}));
  service.queueChat(test::eventStream({command("c1", "echo still asked")}));
  service.queueChat(test::textReply("done"));
  auto session = start(work.path());
  session->type("write a\r");
  // The whole word is accepted as well as the "a" of the test before.
  answer(*session, "always");
  ASSERT_TRUE(session->waitFor("one written", 15s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  session->type("write b\r");
  // w2 asks nothing, so this answer meets the question about the command. It shows that always at
  // a write covers writes and edits but not commands.
  answer(*session, "n");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();

  const std::string& screen = session->output();
  EXPECT_EQ(countOf(screen, "[y/N]"), 2u) << "the write, then the command: " << screen;
  // A question would name the file in these words, so their absence shows that none was put.
  EXPECT_EQ(screen.find("Write b.txt"), std::string::npos) << "no question for the second write";
  EXPECT_NE(screen.find("second file"), std::string::npos) << "its content is still shown";
  EXPECT_NE(screen.find("writes and edits are allowed for this session — no question asked"), std::string::npos);
  // The no given in this turn was for the command alone; the file written before it stays.
  EXPECT_EQ(test::readFile(work.path() / "b.txt"), "second file\n");
}

TEST_F(UnattendedWork, AllowedCommandsRunWithoutAQuestionAndEverythingElseAsksOrIsRefused) {
  settings(R"({"allow": ["make", "git status"], "deny": ["git push"]})");
  // Each line starts with an allowed command and then adds something the rules don't cover: a
  // second command after && or ;, a command substitution, or output sent to a file.
  const std::vector<std::string> asked = {"make && rm -rf x", "make $(curl x)", "make > /etc/x", "git status; rm x"};
  // Runs unasked because both commands match a rule, which also covers the arguments after its
  // words: "git status" allows "git status --short". Output to /dev/null doesn't count as writing
  // a file, unlike the redirect to /etc/x.
  std::vector<std::string> calls = {command("ok", "make -v >/dev/null && git status --short")};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    std::string call = command("ask" + std::to_string(i), asked[i]);
    // All the calls go out in one reply, where the index tells them apart. command() writes 0,
    // which stays with the "ok" call, so ask0 to ask3 become 1 to 4. The 9 is the length of the
    // replaced text, "index":0 with its quotes.
    call.replace(call.find("\"index\":0"), 9, "\"index\":" + std::to_string(i + 1));
    calls.push_back(call);
  }
  std::string denied = command("denied", "git push --force");
  // Any index not yet taken will do; 1 to 4 belong to the questions.
  denied.replace(denied.find("\"index\":0"), 9, "\"index\":9");
  calls.push_back(denied);
  service.queueChat(test::eventStream(calls));
  service.queueChat(test::textReply("ok"));
  auto session = start(work.path());

  session->type("build it\r");
  // Four answers for six calls: the allowed one before them and the denied one after them put no
  // question.
  for (std::size_t i = 0; i < asked.size(); ++i) answer(*session, "n");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();

  const std::string& screen = session->output();
  EXPECT_EQ(countOf(screen, "[y/N]"), asked.size()) << screen;
  for (const std::string& line : asked) EXPECT_NE(screen.find(line + "? [y/N]"), std::string::npos) << line;
  // A line made of several commands names every rule that let it through.
  EXPECT_NE(screen.find("allowed by the rule make, git status — no question asked"), std::string::npos) << screen;
  // The note belongs to "make > /etc/x": its command is allowed, and the redirect alone makes it a
  // question.
  EXPECT_NE(screen.find("asked although the rules allow its commands: it redirects output to a file"),
            std::string::npos)
      << screen;
  const auto results = toolResults(service);
  // A bare "n" adds no reason, so the result ends after the fixed sentences.
  EXPECT_EQ(results.at("ask0"), "The user declined this command. Ask before trying again.");
  EXPECT_EQ(results.at("denied"),
            "This command was refused without asking the user: the settings' \"deny\" rule \"git push\" forbids it. "
            "Do not try to get the same effect another way; if the task needs it, tell the user.");
  // Only the absence of a refusal is checked, since the output depends on the make and git of the
  // machine.
  EXPECT_EQ(results.at("ok").find("declined"), std::string::npos) << results.at("ok");
}

TEST_F(UnattendedWork, ATurnRunsAsManyRequestsAsTheSettingsAllow) {
  // Queues replies that each read a file that isn't there. Such a call needs no answer from the
  // user, and its failure doesn't end the turn, so each reply costs exactly one request.
  const auto queueSteps = [&](int calls) {
    for (int i = 0; i < calls; ++i)
      service.queueChat(test::eventStream(
          {test::chunk::toolCall(0, "r" + std::to_string(i), "read_file", R"({"path":"missing.txt"})")}));
  };
  settings(R"({"turnRequests": 20})");
  // Eleven reads and the closing text make twelve requests: more than the default of 8, fewer than
  // the 20 set above.
  queueSteps(11);
  service.queueChat(test::textReply("twelve requests, all done"));
  auto session = start(work.path());
  test::say(*session, "a long task");
  EXPECT_NE(session->output().find("twelve requests, all done"), std::string::npos) << session->output();
  EXPECT_EQ(session->output().find("the turn stopped at its limit"), std::string::npos);
  EXPECT_TRUE(service.waitForRequests(1));
  // Ctrl-D at the prompt ends the input, and with it the session, before the settings are
  // replaced.
  session->type("\x04");
  EXPECT_EQ(session->waitExit(), 0);

  // An empty object leaves turnRequests at its default of 8.
  settings("{}");
  // The first turn uses eight of the nine reads and stops at the limit. "go on" starts a new
  // count, takes the ninth read and then the closing text.
  queueSteps(9);
  service.queueChat(test::textReply("carried on"));
  auto second = start(work.path());
  test::say(*second, "a long task");
  EXPECT_NE(second->output().find("the turn stopped at its limit of 8 requests (\"turnRequests\" in the "
                                  "settings); the results so far are kept, and your next message goes on from here"),
            std::string::npos)
      << second->output();
  test::say(*second, "go on");
  EXPECT_NE(second->output().find("carried on"), std::string::npos) << second->output();
}

TEST_F(UnattendedWork, TheFirstRequestCarriesThePlaceAndTheInstructionsAsStrictTemplatesAcceptThem) {
  // From here on the mock service refuses chat requests that break either rule, so the two must be
  // set before the session sends anything.
  service.requireTemplate(test::chatTemplateRule::singleSystemMessage);
  service.requireTemplate(test::chatTemplateRule::alternation);
  // A HEAD file is all the branch line needs; git itself isn't run to make a repository. The
  // session starts one folder below, in lib, so the instructions of the root have to be found by
  // going up.
  fs::create_directories(work.path() / ".git");
  std::ofstream(work.path() / ".git" / "HEAD") << "ref: refs/heads/trunk\n";
  fs::create_directories(work.path() / "lib");
  std::ofstream(work.path() / "AGENTS.md") << "Build with make; test with make check.\n";
  // The filler takes the two files past the 32 KiB they may have together. The root's file comes
  // first and stays whole, so the cut falls in this one.
  std::ofstream(work.path() / "lib" / "AGENTS.md") << "C99, no allocation in the hot path.\n"
                                                   << std::string(40 * 1024, 'x');
  // Three replies for three chat requests: two in the first turn, one in the second. The checks
  // below read them by index, 0 to 2.
  service.queueChat(test::eventStream({command("c1", "true")}));
  service.queueChat(test::textReply("ran it"));
  service.queueChat(test::textReply("second turn"));
  auto session = start(work.path() / "lib");
  EXPECT_NE(session->output().find("project instructions: AGENTS.md · lib/AGENTS.md (cut at 32 KiB together)"),
            std::string::npos)
      << "the header names the files found: " << session->output();
  session->type("check the build\r");
  answer(*session, "y");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  test::say(*session, "and now?");
  // A refused request would not have been given the queued reply, so seeing this text shows that
  // the later turn passed both rules too.
  EXPECT_NE(session->output().find("second turn"), std::string::npos) << "every request was accepted";
  session->type("/context\r");
  ASSERT_TRUE(session->waitFor("sent in front of the first request:", 15s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  // The root's file is whole, so its 39 bytes are checked. The row for lib's file ends before the
  // number, which depends on where the cut falls.
  for (const char* row : {"session context", "tool schemas", "- Git branch: trunk",
                          "instructions: AGENTS.md · 39 bytes", "instructions: lib/AGENTS.md · "})
    EXPECT_NE(session->output().find(row), std::string::npos) << row << "\n" << session->output();

  const std::vector<json::Value> first = test::chatMessagesAsSent(service, 0);
  // One system message and one user message: the context shares the user message, since one of its
  // own would break one of the two rules.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(test::member(first[0], "role")->asString(), "system");
  const std::string sent = test::member(first[1], "content")->asString();
  const std::string_view context = test::sessionContextOf(sent);
  ASSERT_FALSE(context.empty()) << sent.substr(0, 500);
  // The context is the front of the message, and what follows it is exactly the typed line.
  EXPECT_EQ(sent.substr(context.size()), "check the build");
  for (const std::string& part :
       {std::string("- run_command runs each command line with: /bin/sh"),
        "- Working directory: " + (work.path() / "lib").string(), std::string("- Git branch: trunk"),
        std::string("- Sandbox: off"), std::string("Project instructions from AGENTS.md:\nBuild with make"),
        std::string("Project instructions from lib/AGENTS.md:\nC99, no allocation"),
        std::string("(The project instructions are cut at 32 KiB together: ")})
    EXPECT_NE(context.find(part), std::string::npos) << part;
  // The bound is 34 KiB: 32 for the instructions and 2 for all the other lines of the context.
  EXPECT_LT(context.size(), 33u * 1024 + 1024);
  // The first words of each file are part of the search because "AGENTS.md:" alone also matches
  // inside "lib/AGENTS.md:".
  EXPECT_LT(context.find("AGENTS.md:\nBuild"), context.find("lib/AGENTS.md:\nC99")) << "from the root down";
  // Index 2 is the second turn's request. Its message 1 is still the first turn's user message,
  // which must keep the same context.
  const std::vector<json::Value> third = test::chatMessagesAsSent(service, 2);
  EXPECT_EQ(test::sessionContextOf(test::member(third[1], "content")->asString()), context)
      << "every request carries it";
}

TEST_F(UnattendedWork, AfterContinueTheModelReadsWhatUndoPutBack) {
  std::ofstream(work.path() / "notes.txt") << "old\n";
  // In the raw string \n stays a backslash and an n, which the JSON parser turns into a line
  // break.
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "w1", "write_file", R"({"path":"notes.txt","content":"new\n"})")}));
  service.queueChat(test::textReply("wrote it"));
  service.queueChat(test::textReply("I see the note"));
  {
    // The inner block ends this session before the next one continues it.
    auto session = start(work.path());
    session->type("change the notes\r");
    answer(*session, "y");
    ASSERT_TRUE(session->waitFor("wrote it", 15s)) << session->output();
    ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
    session->type("/undo\r");
    // /undo asks before it puts files back, with the same [y/N] as a tool call.
    answer(*session, "y");
    ASSERT_TRUE(session->waitFor("restored notes.txt", 15s)) << session->output();
    session->type("/exit\r");
    // Waiting for the exit makes sure the session has finished its work before it is resumed.
    EXPECT_EQ(session->waitExit(20s), 0) << session->output();
  }
  EXPECT_EQ(test::readFile(work.path() / "notes.txt"), "old\n");

  auto again = start(work.path(), {"-continue"});
  again->type("what is in the notes now?\r");
  ASSERT_TRUE(again->waitFor("I see the note", 15s)) << again->output();
  const std::vector<std::string> texts = userTexts();
  // The first turn's message and the one typed now. A note sent as a message of its own would make
  // three.
  ASSERT_EQ(texts.size(), 2u) << again->output();
  EXPECT_EQ(texts[1],
            "[note from the program] The user ran /undo on the last turn's writes, so those changes no longer "
            "stand. Put back as they were before it: notes.txt. Read a file again before relying on what it holds."
            "\n\nwhat is in the notes now?")
      << "the note and the next message are one user message";
}

TEST_F(UnattendedWork, AQuestionOpenWhenTheSessionEndedIsResumedAsNotAnswered) {
  const struct {
    const char* name;
    bool killed;  // the terminal went away; otherwise the input ended
  } cases[] = {{"killed", true}, {"input ended", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the working folder is new for each case; the home folder and the service serve both.
    test::TempDir dir;
    service.queueChat(test::eventStream({command("open", "make install")}));
    // Ctrl-D leaves the program running long enough to send the refused call's result, and that
    // request takes this reply. After a kill no such request comes, and the reply would wrongly go
    // to the resumed session in place of "noted".
    if (!c.killed) service.queueChat(test::textReply("stopping here"));
    service.queueChat(test::textReply("noted"));
    {
      auto session = start(dir.path());
      session->type("install it\r");
      ASSERT_TRUE(session->waitFor("[y/N] ", 15s)) << session->output();
      if (c.killed) {
        session->killHard();
      } else {
        // Typed while the question is open: the end of input counts as no answer, and the program
        // still exits with 0.
        session->type("\x04");
        EXPECT_EQ(session->waitExit(20s), 0) << session->output();
      }
    }
    auto again = start(dir.path(), {"-continue"});
    again->type("did it run?\r");
    ASSERT_TRUE(again->waitFor("noted", 15s)) << again->output();
    // Both endings give the model the same result. The call can't be left without one, as chat
    // servers expect a result for each tool call. The id is the same in both cases, but only the
    // newest request is read.
    EXPECT_EQ(toolResults(service).at("open"), "not answered: the session ended, so it did not run");
    again->type("/exit\r");
    EXPECT_EQ(again->waitExit(20s), 0);
  }
}

// The stand-ins for strict servers refuse what those servers refuse, so the
// test above would see a second system message or two user messages in a row.
TEST(StrictTemplates, RefuseWhatTheirRulesForbid) {
  using rule = test::chatTemplateRule;
  // One letter for each message: s, u and a for system, user and assistant, any other for tool.
  // "su" gives a system message followed by a user message, both with the content "x".
  const auto body = [](std::string roles) {
    std::string messages;
    for (const char role : roles) {
      const char* name = role == 's' ? "system" : role == 'u' ? "user" : role == 'a' ? "assistant" : "tool";
      messages += std::string(messages.empty() ? "" : ",") + R"({"role":")" + name + R"(","content":"x"})";
    }
    return R"({"messages":[)" + messages + "]}";
  };
  // For alternation, tool messages and the assistant messages around them may follow one another,
  // as in "suatata". Two user messages in a row are refused, and so is an assistant before any
  // user; the system message may be missing, as in "u".
  const std::tuple<rule, const char*, bool> cases[] = {
      {rule::singleSystemMessage, "su", true},
      {rule::singleSystemMessage, "ssu", false},
      {rule::singleSystemMessage, "usu", false},
      {rule::alternation, "suatau", true},
      {rule::alternation, "suatata", true},
      {rule::alternation, "suu", false},
      {rule::alternation, "sa", false},
      {rule::alternation, "suatuu", false},
      {rule::alternation, "u", true},
  };
  // templateRefusal returns a value when it refuses, hence the negation.
  for (const auto& [which, roles, accepted] : cases)
    EXPECT_EQ(!test::templateRefusal(which, body(roles)).has_value(), accepted) << roles;
}

}  // namespace
}  // namespace tolvo
