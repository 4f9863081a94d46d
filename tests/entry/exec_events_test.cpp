// The JSON events of a run without a terminal: every kind as the writer
// makes it, checked against the published schema, whatever text the model
// or a tool chose; and the check itself, which must refuse what the writer
// must never write.
#include "entry/exec_events.h"

#include <gtest/gtest.h>

#include "support/exec_output.h"
#include "support/hostile_text.h"
#include "support/json_schema.h"
#include "support/json_tree.h"
#include "terminal/output_sink.h"

namespace tolvo {
namespace {

// Every event kind once, each string member carrying `text`.
std::string everyEvent(const std::string& text) {
  // The order of the calls below is the order of the output lines, and the parameterised test
  // finds its events by index, so a call added or moved here shifts those indices. Twelve calls
  // make twelve lines: decided runs twice, once for a refusal and once for an approval.
  stringSink out;
  execEvents events(out);
  events.started({.session = text,
                  .model = text,
                  .workingDir = text,
                  .tools = {text, "read_file"},
                  .sandbox = "off",
                  .allowEdits = true,
                  .turnRequests = 50});
  events.noticed(text);
  events.replyPiece(1, text);
  Message assistant = makeMessage("assistant", text);
  assistant.Reasoning = text;
  // Only "function" is fixed; the other strings of the call are the hostile text. The arguments
  // therefore need not be JSON themselves, and the test reads them back as a plain string.
  assistant.ToolCalls.push_back({text, "function", {text, text}});
  events.replied(1, assistant);
  events.toolCalled(assistant.ToolCalls[0]);
  approvalQuestion question;
  question.subject = text;
  question.declines = "command";
  // The refusal leaves its second field empty and fills the last two, and the approval below does
  // the reverse, so each of these fields is written both with and without content.
  events.decided(assistant.ToolCalls[0], question, {false, "", text, text});
  question.declines = "write";
  events.decided(assistant.ToolCalls[0], question, {true, "allow-edits", "", ""});
  toolResult result = toolSuccess(text);
  imageAttachment image;
  image.Width = 4;
  image.Height = 3;
  image.EncodedBytes = 90;
  result.attachments.push_back({image, text});
  events.toolAnswered(assistant.ToolCalls[0], result);
  compactionRecord record;
  record.messagesBefore = 40;
  record.messagesAfter = 12;
  events.condensed(record);
  events.used(1, {100, 20, 120});
  events.failed(text);
  events.finished({.status = execStatus::stopped,
                   .reply = text,
                   .requests = 3,
                   .tokensIn = 300,
                   .tokensOut = 60,
                   .exitCode = 143,
                   .session = text});
  return out.text();
}

// Holds no state of its own: it only ties the test to its parameter type, so that GetParam returns
// one hostileText per run. The instantiation below supplies the values.
class ExecEventText : public ::testing::TestWithParam<test::hostileText> {};

TEST_P(ExecEventText, EveryEventIsOneValidLineWhateverTheTextHolds) {
  const test::hostileText& hostile = GetParam();
  // All events of one text are gathered in one string, so each search below covers every place
  // where the text could slip through unescaped.
  const std::string out = everyEvent(hostile.text);
  // Nothing that steers a terminal travels raw: it is escaped data.
  EXPECT_EQ(out.find('\033'), std::string::npos);
  // The compiler turns this literal into the line separator itself, so the search is for the raw
  // character; the six-character JSON escape does not match. JSON permits the raw form inside a
  // string, but some readers would split the line there.
  EXPECT_EQ(out.find("\u2028"), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  const auto events = test::execEvents(out);
  EXPECT_EQ(test::eventTypes(events),
            (std::vector<std::string>{"start", "notice", "message_delta", "message", "tool_call", "approval",
                                      "approval", "tool_result", "compaction", "usage", "error", "result"}));
  // An ASSERT, because the lines below index up to events[11] and would read past the end of a
  // shorter list.
  ASSERT_EQ(events.size(), 12u);
  // The text comes back as it was, but for bytes that are not UTF-8.
  const std::string expected = hostile.validUtf8 ? hostile.text : hostile.line;
  // Indices follow the calls in everyEvent: 1 is the notice, 2 the delta, 3 the message, 4 the
  // tool call and 11 the result. The two approvals take 5 and 6, which puts the tool result at 7.
  EXPECT_EQ(test::textOf(events[1], "text"), expected);
  EXPECT_EQ(test::textOf(events[2], "text"), expected);
  EXPECT_EQ(test::textOf(events[3], "reasoning"), expected);
  EXPECT_EQ(test::textOf(events[4], "arguments"), expected);
  EXPECT_EQ(test::textOf(events[7], "text"), expected);
  EXPECT_EQ(test::textOf(events[11], "reply"), expected);
}

// GoogleTest builds the test names from this function, so each hostile text needs a unique name
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hostile, ExecEventText, ::testing::ValuesIn(test::hostileTexts()),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(ExecEvents, EmptyTextsAreNullWhereTheSchemaSaysSo) {
  stringSink out;
  execEvents events(out);
  // Session, tools and allowEdits are left at their defaults, which the expected line shows as
  // null, an empty list and false.
  execStart start;
  start.model = "m";
  start.workingDir = "/w";
  start.sandbox = "off";
  start.turnRequests = 1;
  events.started(start);
  execEnd end;
  end.status = execStatus::done;
  end.exitCode = 0;
  events.finished(end);
  const auto parsed = test::execEvents(out.text());
  ASSERT_EQ(parsed.size(), 2u);
  // Compared as text rather than as parsed JSON, so the order of the members and the absence of
  // spaces are fixed too. Cutting at the first newline leaves the result event out.
  EXPECT_EQ(out.text().substr(0, out.text().find('\n')),
            R"({"type":"start","version":1,"session":null,"model":"m","workingDir":"/w","tools":[],)"
            R"("sandbox":"off","allowEdits":false,"turnRequests":1})");
  // The closing brace matters: in the start event a comma follows "session":null, so only an event
  // that ends with its session, the result, can match.
  EXPECT_NE(out.text().find(R"("session":null})"), std::string::npos);
}

TEST(ExecEvents, EachEndingHasItsName) {
  EXPECT_EQ(execStatusName(execStatus::done), "done");
  EXPECT_EQ(execStatusName(execStatus::turnLimit), "turn_limit");
  EXPECT_EQ(execStatusName(execStatus::stopped), "stopped");
  EXPECT_EQ(execStatusName(execStatus::failed), "failed");
}

TEST(ExecEventsSchema, RefusesWhatTheWriterMustNeverWrite) {
  // The three usage rows share their members and vary only the request: "1", 1.5 and 0. The result
  // rows likewise change one member each, the version, the status or the exit code, so a refusal
  // can be traced to that member.
  const struct {
    const char* name;
    const char* event;
    // Set only in the last row. The same JSON is checked again after the loop without this
    // argument and must pass, so the refusal there hangs on strictness alone.
    bool strict;
  } refused[] = {
      {"unknown type", R"({"type":"hello"})", false},
      {"a member missing", R"({"type":"error"})", false},
      {"a string where a number goes",
       R"({"type":"usage","request":"1","promptTokens":1,"completionTokens":1,"totalTokens":2})", false},
      {"a fraction where a whole number goes",
       R"({"type":"usage","request":1.5,"promptTokens":1,"completionTokens":1,"totalTokens":2})", false},
      {"a request below 1", R"({"type":"usage","request":0,"promptTokens":1,"completionTokens":1,"totalTokens":2})",
       false},
      {"another version",
       R"({"type":"result","version":2,"status":"done","reply":"","requests":1,"tokensIn":0,"tokensOut":0,"exitCode":0,"session":null})",
       false},
      {"an unknown status",
       R"({"type":"result","version":1,"status":"fine","reply":"","requests":1,"tokensIn":0,"tokensOut":0,"exitCode":0,"session":null})",
       false},
      {"an exit code no ending has",
       R"({"type":"result","version":1,"status":"done","reply":"","requests":1,"tokensIn":0,"tokensOut":0,"exitCode":2,"session":null})",
       false},
      {"null where a text goes", R"({"type":"error","message":null})", false},
      {"an item of the wrong type", R"({"type":"message","request":1,"text":"","toolCalls":[1]})", false},
      {"a member the schema does not name, when strict", R"({"type":"error","message":"m","extra":1})", true},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(test::schemaViolations(test::execEventsSchema(), test::parseJson(c.event), c.strict).empty())
        << c.name;
  // A reader that is not strict takes members added later.
  EXPECT_TRUE(
      test::schemaViolations(test::execEventsSchema(), test::parseJson(R"({"type":"error","message":"m","extra":1})"))
          .empty());
}

}  // namespace
}  // namespace tolvo
