// The rules that condense a conversation, as pure functions: where it may be
// cut, images and tool results made smaller, the summary request, the
// fallback to dropping, and the record of what was replaced by what.
#include "context/compaction.h"

#include <gtest/gtest.h>

#include <map>

#include "context/conversation_shape.h"
#include "context/summary_request.h"
#include "context/token_estimate.h"

namespace tolvo {
namespace {

// Long enough that an estimate counting an image by its text would differ plainly from the fixed
// cost checked further down.
const std::string screenshot = "data:image/jpeg;base64," + std::string(2000, 'A');

Message sys() { return makeMessage("system", "You are a coding agent."); }
// Each of the images is a copy of the same screenshot; tests tell messages apart by their text and
// their number of images.
Message user(std::string text, std::size_t images = 0) {
  return makeMessage("user", std::move(text), std::vector<std::string>(images, screenshot));
}
Message reply(std::string text) { return makeMessage("assistant", std::move(text)); }
// Takes pairs of id and arguments and derives the tool's name from the id: "read_file#3" calls
// read_file. The number keeps ids distinct between turns, and an id without '#' is used whole as
// the name.
Message asks(std::vector<std::pair<std::string, std::string>> calls) {
  Message message = makeMessage("assistant", "");
  for (auto& [id, arguments] : calls) {
    ToolCall call;
    call.ID = id;
    call.Function.Name = id.substr(0, id.find('#'));
    call.Function.Arguments = arguments;
    message.ToolCalls.push_back(std::move(call));
  }
  return message;
}
// The id must be the one given to asks(), since that is what ties a result to its call. The name
// is cut out of it before the id is moved away.
Message result(std::string id, std::string text) {
  Message message = makeMessage("tool", std::move(text));
  message.Name = id.substr(0, id.find('#'));
  message.ToolCallID = std::move(id);
  return message;
}
std::string lines(std::size_t count, std::string_view word = "line") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += std::string(word) + " " + std::to_string(i) + " of the output\n";
  return out;
}

// A session of `turns` turns, each reading a long file, running a long
// command and taking a screenshot, then answering.
std::vector<Message> longSession(std::size_t turns) {
  // A turn is eight messages, so turn t begins at index 1 + 8t and 12 turns make 97 messages.
  // Within the first turn the file result is at 3, the command result at 4, the screenshot's short
  // result at 6, its image at 7 and the closing reply at 8. Indexes used in the tests below rest
  // on this layout.
  std::vector<Message> c{sys()};
  for (std::size_t t = 0; t < turns; ++t) {
    const std::string n = std::to_string(t);
    c.push_back(user("task " + n));
    c.push_back(asks({{"read_file#" + n, R"({"path":"src/file)" + n + R"(.cpp"})"},
                      {"run_command#" + n, R"({"command":"make test )" + n + R"("})"}}));
    c.push_back(result("read_file#" + n, "#include <file" + n + ">\n" + lines(120)));
    c.push_back(result("run_command#" + n, lines(80, "test")));
    c.push_back(asks({{"computer_screenshot#" + n, "{}"}}));
    c.push_back(result("computer_screenshot#" + n, "screenshot taken"));
    c.push_back(user("Screenshot after computer_screenshot.", 1));
    c.push_back(reply("done with task " + n));
  }
  return c;
}

// Tool calls are compared by number only, and a reply's thinking not at all; a test about thinking
// has to compare Reasoning itself.
bool sameMessage(const Message& a, const Message& b) {
  return a.Role == b.Role && a.Content == b.Content && a.Images == b.Images && a.ToolCallID == b.ToolCallID &&
         a.Name == b.Name && a.ToolCalls.size() == b.ToolCalls.size();
}

// The record applied to the conversation as it was: must give the result.
std::vector<Message> replay(const std::vector<Message>& before, const compactionRecord& record) {
  // Changes are keyed by the index of the message in the conversation before any of them. Ranges
  // are kept apart from changes in place, because a message may first be shortened and later fall
  // into a range that is summarised or dropped.
  std::map<std::size_t, const compactionChange*> inPlace, ranges;
  // A later change in place of the same message overwrites the earlier one in the map, so the last
  // one recorded must hold the message's final form.
  for (const compactionChange& change : record.changes) {
    const bool range =
        change.what == compactionChange::kind::summarised || change.what == compactionChange::kind::dropped;
    (range ? ranges : inPlace)[change.first] = &change;
  }
  std::vector<Message> after;
  for (std::size_t i = 0; i < before.size();) {
    // Ranges are looked up first: once a range covers a message, its own change no longer matters.
    // The index then moves on by the range's count, which must be at least one for the loop to
    // end.
    if (const auto range = ranges.find(i); range != ranges.end()) {
      after.insert(after.end(), range->second->replacement.begin(), range->second->replacement.end());
      i += range->second->count;
      continue;
    }
    const auto change = inPlace.find(i);
    after.push_back(change != inPlace.end() ? change->second->replacement.front() : before[i]);
    ++i;
  }
  return after;
}

// In all these cases a user message begins an exchange unless the message right before it is a
// tool result. By its role alone, a screenshot message cannot be told from a question typed after
// a stopped turn, so neither counts as a start. That keeps a cut at a start from parting results
// from their calls.
TEST(ConversationShape, WhereExchangesBegin) {
  const struct {
    const char* name;
    std::vector<Message> conversation;
    std::vector<std::size_t> starts;
  } cases[] = {
      {"empty", {}, {}},
      {"system alone", {sys()}, {}},
      {"two plain turns", {sys(), user("a"), reply("b"), user("c"), reply("d")}, {1, 3}},
      {"no system message", {user("a"), reply("b"), user("c")}, {0, 2}},
      {"a turn with tools",
       {sys(), user("a"), asks({{"t#1", "{}"}}), result("t#1", "x"), reply("b"), user("c")},
       {1, 5}},
      {"screenshot message after a result is no start",
       {sys(), user("a"), asks({{"s#1", "{}"}}), result("s#1", "x"), user("shot", 1), reply("b")},
       {1}},
      {"screenshot message between two results is no start",
       {sys(), user("a"), asks({{"s#1", "{}"}, {"t#2", "{}"}}), result("s#1", "x"), user("shot", 1), result("t#2", "y"),
        reply("b")},
       {1}},
      {"a stopped turn: the next message follows a result",
       {sys(), user("a"), asks({{"t#1", "{}"}, {"t#2", "{}"}}), result("t#1", "x"), user("next"), reply("b")},
       {1}},
      {"a failed turn: two user messages in a row", {sys(), user("a"), user("b"), reply("c")}, {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(exchangeStarts(c.conversation), c.starts) << c.name;
}

// A system message may only come first, and a result must answer a call of the latest reply that
// has not been answered yet. A user message between two results, as screenshots produce, does not
// end that reply's calls.
TEST(ConversationShape, ProblemsThatMakeAConversationUnfitToSend) {
  const struct {
    const char* name;
    std::vector<Message> conversation;
    bool fit;
  } cases[] = {
      {"plain", {sys(), user("a"), reply("b")}, true},
      {"results with their calls",
       {sys(), user("a"), asks({{"t#1", "{}"}, {"t#2", "{}"}}), result("t#1", "x"), user("shot", 1),
        result("t#2", "y")},
       true},
      {"a second system message", {sys(), user("a"), sys()}, false},
      {"a result before any reply", {sys(), result("t#1", "x")}, false},
      {"a result whose call is in an earlier reply",
       {sys(), asks({{"t#1", "{}"}}), result("t#1", "x"), reply("b"), result("t#1", "x")},
       false},
      {"a call answered twice", {sys(), asks({{"t#1", "{}"}}), result("t#1", "x"), result("t#1", "x")}, false},
  };
  // shapeProblem() returns the problem it found, so an empty result means the conversation is fit
  // to send.
  for (const auto& c : cases) EXPECT_EQ(!shapeProblem(c.conversation), c.fit) << c.name;
}

TEST(CompactionRules, OlderImagesGiveWayToANoteAndTheLatestStay) {
  std::vector<Message> c{sys(),      user("first", 2), reply("a"), user("second", 1),
                         reply("b"), user("", 1),      reply("c"), user("fourth", 1)};
  compactionRecord record;
  // Four messages carry images and the two newest keep theirs. The first gives up two and the
  // second one, which makes 3 images removed but only 2 changes recorded.
  noteOlderImages(c, 2, record);
  EXPECT_TRUE(c[1].Images.empty());
  EXPECT_EQ(c[1].Content, "first\n\n[2 images left out to save context]");
  EXPECT_TRUE(c[3].Images.empty());
  EXPECT_EQ(c[3].Content, "second\n\n[1 image left out to save context]");
  EXPECT_EQ(c[5].Images.size(), 1u);
  EXPECT_EQ(c[7].Images.size(), 1u);
  EXPECT_EQ(record.imagesRemoved(), 3u);
  ASSERT_EQ(record.changes.size(), 2u);

  // Keeping none takes the remaining two images, and the same record counts on from 3 to 5. The
  // message at 5 had no text, so its note stands alone without the blank line before it.
  noteOlderImages(c, 0, record);
  EXPECT_EQ(c[5].Content, "[1 image left out to save context]");
  EXPECT_EQ(record.imagesRemoved(), 5u);
}

TEST(CompactionRules, AToolResultStubKeepsTheToolItsTargetAndTheFirstLine) {
  // The text has 41 line feeds and ends with one; the stub counts the empty rest after the last
  // feed too, hence 42 lines.
  const std::string body = "first line\n" + lines(40);
  const struct {
    std::string name, arguments, expected;
  } cases[] = {
      {"read_file", R"({"path":"src/a.cpp"})", "[shortened to save context: read_file src/a.cpp, 42 lines, "},
      {"run_command", R"({"command":"make -j2 test"})", "[shortened to save context: run_command make -j2 test, "},
      {"search_files", R"({"pattern":"TODO","path":"src"})", "[shortened to save context: search_files src, "},
      {"list_files", R"({})", "[shortened to save context: list_files {}, "},
      {"odd_tool", "not json at all", "[shortened to save context: odd_tool not json at all, "},
      {"read_file", R"({"path":")" + std::string(300, 'p') + R"("})",
       "[shortened to save context: read_file " + std::string(120, 'p') + "…, "},
  };
  // The stub names a target taken from the arguments: the path, which wins over a pattern, or the
  // command. Arguments with neither, or that are not JSON, are shown as they are. A target over
  // 120 bytes is cut and gets an ellipsis.
  for (const auto& c : cases) {
    ToolCall call;
    call.Function.Name = c.name;
    call.Function.Arguments = c.arguments;
    const std::string stub = toolResultStub(result(c.name, body), &call);
    EXPECT_EQ(stub.substr(0, c.expected.size()), c.expected) << c.name;
    EXPECT_TRUE(stub.ends_with("]\nfirst line")) << stub;
  }
  const std::string longFirst(1000, 'x');
  // Without a call there is no target, and the name comes from the result message itself. The text
  // is a single line, so its first 200 bytes follow the heading.
  const std::string stub = toolResultStub(result("t", longFirst), nullptr);
  EXPECT_EQ(stub, "[shortened to save context: t, 1 line, 1,000 bytes]\n" + std::string(200, 'x') + "…");
}

TEST(CompactionRules, ToolResultsAreShortenedOldestFirstUntilTheTargetIsReached) {
  std::vector<Message> c = longSession(4);
  const std::int64_t before = estimateTokens(c);
  compactionRecord record;
  // One token under the estimate is the smallest possible demand, so the first result that gets
  // smaller meets it and the command result at 4 is left alone.
  shortenToolResults(c, c.size(), before - 1, record);
  ASSERT_EQ(record.changes.size(), 1u);  // the first long result is enough
  EXPECT_EQ(record.changes[0].first, 3u);
  EXPECT_TRUE(c[3].Content.starts_with("[shortened to save context: read_file src/file0.cpp"));
  EXPECT_EQ(c[6].Content, "screenshot taken");  // short results stay

  // A target of 0 is never reached, so only the index limits the work. The result at 3 is already
  // a stub, the one at 4 becomes the second, and the file result of the next turn, at 11, lies
  // beyond the limit.
  shortenToolResults(c, 10, 0, record);  // only before index 10
  EXPECT_EQ(record.toolResultsShortened(), 2u);
  EXPECT_TRUE(c[11].Content.starts_with("#include"));
  EXPECT_FALSE(shapeProblem(c));
}

// A result of up to 600 bytes stays as it is; a stub would not be smaller.
// The stub's target and first line are cut at exactly their lengths.
TEST(CompactionRules, TheStubsLimitsAreExact) {
  // With a target of 0 the size of the result alone decides: 600 bytes stay and 601 are shortened.
  for (const std::size_t bytes : {std::size_t{599}, std::size_t{600}, std::size_t{601}}) {
    std::vector<Message> c{sys(), user("go"), asks({{"read_file#1", R"({"path":"a"})"}}),
                           result("read_file#1", std::string(bytes, 'r')), reply("done")};
    compactionRecord record;
    shortenToolResults(c, c.size(), 0, record);
    EXPECT_EQ(record.toolResultsShortened(), bytes > 600 ? 1u : 0u) << bytes;
  }
  ToolCall call;
  call.Function.Name = "read_file";
  // A path of 120 bytes is shown whole; at 121 the first 120 are shown with an ellipsis after
  // them, so the mark comes on top of the limit.
  for (const std::size_t length : {std::size_t{120}, std::size_t{121}}) {
    call.Function.Arguments = R"({"path":")" + std::string(length, 'p') + R"("})";
    const std::string stub = toolResultStub(result("read_file", "x"), &call);
    const std::string target = length > 120 ? std::string(120, 'p') + "…" : std::string(length, 'p');
    EXPECT_TRUE(stub.starts_with("[shortened to save context: read_file " + target + ", ")) << stub;
  }
  for (const std::size_t length : {std::size_t{200}, std::size_t{201}}) {
    const std::string stub = toolResultStub(result("t", std::string(length, 'x') + "\nrest"), nullptr);
    EXPECT_TRUE(stub.ends_with("]\n" + (length > 200 ? std::string(200, 'x') + "…" : std::string(length, 'x'))))
        << stub;
  }
}

TEST(SummaryRequest, CarriesTheInstructionTheFocusAndATranscriptWithinItsBudget) {
  const std::vector<Message> c = longSession(6);
  // The range runs from 1 up to but not including 17, which is turns 0 and 1 of eight messages
  // each. The budget of 1 << 20 bytes is far above their size, so nothing is missing for lack of
  // room.
  const std::vector<Message> request = summaryRequest(c, 1, 17, "the parser", 1 << 20);
  ASSERT_EQ(request.size(), 2u);
  EXPECT_EQ(request[0].Role, "system");
  EXPECT_EQ(request[0].Content, summaryInstruction());
  for (std::string_view heading : {"Goals", "Decisions", "Files touched", "What is left"})
    EXPECT_NE(request[0].Content.find(heading), std::string::npos) << heading;
  EXPECT_EQ(request[1].Role, "user");
  EXPECT_TRUE(request[1].Content.starts_with("Pay most attention to: the parser\n"));
  EXPECT_NE(request[1].Content.find("→ read_file {\"path\":\"src/file0.cpp\"}"), std::string::npos);
  EXPECT_NE(request[1].Content.find("task 1"), std::string::npos);
  EXPECT_EQ(request[1].Content.find("task 2"), std::string::npos);  // message 17 on is not summarised
  // The transcript is plain text: calls are written out as arrow lines, and no image or tool call
  // goes along with the request.
  for (const Message& message : request) EXPECT_TRUE(message.Images.empty() && message.ToolCalls.empty());

  for (std::size_t budget : {100'000u, 20'000u, 5'000u}) {
    // Here 299 messages must fit budgets down to 5,000 bytes. The 200 bytes of slack are for text
    // around the transcript, and the first task must survive even the smallest budget.
    const std::vector<Message> small = summaryRequest(longSession(40), 1, 300, "", budget);
    EXPECT_LE(small[1].Content.size(), budget + 200) << budget;
    EXPECT_NE(small[1].Content.find("task 0"), std::string::npos) << budget;
  }
}

// One scripted summary writer: records what it was asked and answers.
struct scriptedWriter {
  summaryAnswer answer;
  std::vector<std::vector<Message>> asked;
  // The returned function holds a pointer to this object, so the writer must outlive the
  // compaction and stay where it is. Every call gets the same answer, and asked shows how many
  // there were.
  summaryWriter writer() {
    return [this](const std::vector<Message>& request) {
      asked.push_back(request);
      return answer;
    };
  }
};

TEST(Compaction, CheapestStepsFirstAndTheShapeAlwaysHolds) {
  const netError failed{netErrorKind::httpStatus, "Tolvo returned 500: boom", 500};
  // Each row names the last step expected to be needed. The steps go from images over tool results
  // to a summary, and to dropping messages when the summary fails. An answer holds a text and an
  // optional error; a text of white space alone counts as a failure even without an error.
  const struct {
    const char* name;
    std::size_t turns;
    double targetShare;  // of the estimate before; 0: room for the last exchange and a little more
    bool summarise;
    summaryAnswer answer;
    bool asksForSummary, summarised, dropped;
  } cases[] = {
      {"images alone are enough", 6, 0.97, false, {"S", {}}, false, false, false},
      {"tool results too", 6, 0.5, false, {"S", {}}, false, false, false},
      {"a summary when the cheap steps fall short", 12, 0, false, {"Goals: parse.", {}}, true, true, false},
      {"a summary because the user asked", 6, 2.0, true, {"Goals: parse.", {}}, true, true, false},
      {"the summary request fails", 12, 0, false, {"", failed}, true, false, true},
      {"the model writes nothing", 12, 0, false, {"  \n", {}}, true, false, true},
      {"the user asked and the summary fails: its part goes", 6, 2.0, true, {"", failed}, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Message> before = longSession(c.turns);
    const std::int64_t estimate = estimateTokens(before);
    // The last exchange is the final turn of eight messages. The screenshot message inside it is
    // no start, since it follows a tool result.
    const std::size_t lastStart = exchangeStarts(before).back();
    const std::size_t kept = before.size() - lastStart;
    const std::int64_t lastExchange =
        estimateTokens(std::vector<Message>(before.end() - static_cast<std::ptrdiff_t>(kept), before.end()));
    // A share of 2.0 sets the target at twice the estimate. Size then gives no reason to ask for a
    // summary, and only the summarise flag can cause the request.
    const std::int64_t target = c.targetShare > 0
                                    ? static_cast<std::int64_t>(static_cast<double>(estimate) * c.targetShare)
                                    : lastExchange + 800;
    scriptedWriter writer{c.answer, {}};
    const compactionOutcome outcome = compactConversation(before, {target, c.summarise, "", 200'000}, writer.writer());
    const compactionRecord& record = outcome.record;
    ASSERT_FALSE(outcome.cancelled);
    const auto problem = shapeProblem(outcome.conversation);
    EXPECT_FALSE(problem) << *problem;
    EXPECT_EQ(outcome.conversation.front().Content, sys().Content);
    // Exactly one request where a summary is wanted, also when it fails: the fallback is dropping,
    // not asking again.
    EXPECT_EQ(writer.asked.size(), c.asksForSummary ? 1u : 0u);
    EXPECT_EQ(record.messagesSummarised() > 0, c.summarised);
    EXPECT_EQ(record.messagesDropped() > 0, c.dropped);
    // The reason for the failure is recorded exactly when messages were dropped, so the user can
    // be told why there is no summary in their place.
    EXPECT_EQ(record.summaryFailure.has_value(), c.dropped);
    EXPECT_GT(record.imagesRemoved(), 0u);
    EXPECT_EQ(record.messagesBefore, before.size());
    EXPECT_EQ(record.messagesAfter, outcome.conversation.size());
    EXPECT_EQ(record.tokensBefore, estimate);
    EXPECT_EQ(record.tokensAfter, estimateTokens(outcome.conversation));
    if (!c.summarise) {
      EXPECT_LE(record.tokensAfter, target);
    }
    // The last exchange is whole.
    ASSERT_GE(outcome.conversation.size(), kept);
    // Compared from the end, because the part before the last exchange changes its length.
    for (std::size_t i = 0; i < kept; ++i)
      EXPECT_TRUE(sameMessage(before[lastStart + i], outcome.conversation[outcome.conversation.size() - kept + i]))
          << i;
    // The record says what was replaced by what.
    const std::vector<Message> replayed = replay(before, record);
    // Must hold before the loop, which uses the same index in both conversations.
    ASSERT_EQ(replayed.size(), outcome.conversation.size());
    for (std::size_t i = 0; i < replayed.size(); ++i)
      EXPECT_TRUE(sameMessage(replayed[i], outcome.conversation[i])) << i;
    if (c.summarised) {
      EXPECT_EQ(writer.asked.front().front().Content, summaryInstruction());
      EXPECT_NE(writer.asked.front().back().Content.find("task 0"), std::string::npos);
      // The replaced part becomes two messages: index 1 carries the summary, and index 2 is an
      // assistant message, so the user message that opens the kept part again follows a reply.
      EXPECT_NE(outcome.conversation[1].Content.find(keptSummary(c.answer.text)), std::string::npos);
      EXPECT_EQ(outcome.conversation[2].Role, "assistant");
    }
  }
}

TEST(Compaction, AStopDuringTheSummaryChangesNothing) {
  const std::vector<Message> before = longSession(10);
  // A cancellation is an error of its own kind: unlike a failed request, it must not lead to
  // dropping messages.
  scriptedWriter writer{{"", cancellationError()}, {}};
  const compactionOutcome outcome = compactConversation(before, {1, true, "", 100'000}, writer.writer());
  EXPECT_TRUE(outcome.cancelled);
  // A cancelled outcome carries no conversation, so callers have to check cancelled first and keep
  // the one they had.
  EXPECT_TRUE(outcome.conversation.empty());
  EXPECT_TRUE(outcome.record.changes.empty());
}

TEST(Compaction, TheLatestResultsOfATurnInProgressStayWhileOlderOnesShrink) {
  std::vector<Message> c = longSession(3);
  // The added turn ends in a result that no reply has followed yet, which is the state in which a
  // long turn is condensed midway.
  c.push_back(user("one more"));
  c.push_back(asks({{"read_file#big", R"({"path":"big.txt"})"}}));
  c.push_back(result("read_file#big", lines(400)));
  scriptedWriter writer{{"summary", {}}, {}};
  const std::int64_t latest = estimateTokens(c.back());
  // The target leaves room for the newest result and 3,000 tokens more, so the room has to come
  // from the older messages.
  const compactionOutcome outcome = compactConversation(c, {latest + 3000, false, "", 100'000}, writer.writer());
  EXPECT_EQ(outcome.conversation.back().Content, c.back().Content);
  EXPECT_FALSE(shapeProblem(outcome.conversation));
  EXPECT_GT(outcome.record.toolResultsShortened(), 0u);

  // Even when that does not fit, the latest results stay whole: the model
  // asked for them and has not seen them yet. Older ones shrink.
  const compactionOutcome squeezed = compactConversation(c, {latest / 4, false, "", 100'000}, writer.writer());
  EXPECT_EQ(squeezed.conversation.back().Content, c.back().Content);
  EXPECT_GT(squeezed.record.toolResultsShortened(), 0u);
  EXPECT_FALSE(shapeProblem(squeezed.conversation));
  const std::vector<Message> replayed = replay(c, squeezed.record);
  ASSERT_EQ(replayed.size(), squeezed.conversation.size());
  for (std::size_t i = 0; i < replayed.size(); ++i)
    EXPECT_TRUE(sameMessage(replayed[i], squeezed.conversation[i])) << i;
}

// The two latest exchanges stay whole when they alone take at most half
// the target, however large the older part is; otherwise only the latest.
TEST(Compaction, TheLatestTwoExchangesStayWholeByTheirOwnSize) {
  const struct {
    const char* name;
    std::size_t latestBytes;  // of each of the two latest replies
    std::size_t keptWhole;    // messages at the end left as they were
  } cases[] = {
      {"small latest exchanges", 40, 4},
      {"latest exchanges over half the target", 1800, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Message> before{sys(),
                                      user("old task"),
                                      reply(std::string(20'000, 'o')),
                                      user("second task"),
                                      reply(std::string(c.latestBytes, 's')),
                                      user("third task"),
                                      reply(std::string(c.latestBytes, 't'))};
    scriptedWriter writer{{"Goals: parse.", {}}, {}};
    // Half of the target of 1000 is 500 tokens. At 7,000 bytes to 2,000 tokens, as TokenEstimate
    // checks, two replies of 40 bytes are far below that, while two of 1,800 bytes come to about
    // 1,030. The old reply of 20,000 bytes is over the target in both cases.
    const compactionOutcome outcome = compactConversation(before, {1000, false, "", 100'000}, writer.writer());
    ASSERT_EQ(writer.asked.size(), 1u);
    // Seven messages less the system message leave 2 to summarise when 4 are kept, and 4 when 2
    // are kept.
    ASSERT_EQ(outcome.record.messagesSummarised(), before.size() - 1 - c.keptWhole);
    // The three are the system message and the pair that replaces the summarised part. With 4 kept
    // there are seven messages again, so condensing may save tokens without lowering the number of
    // messages.
    ASSERT_EQ(outcome.conversation.size(), 3 + c.keptWhole);
    for (std::size_t i = 0; i < c.keptWhole; ++i)
      EXPECT_TRUE(sameMessage(outcome.conversation[3 + i], before[before.size() - c.keptWhole + i])) << i;
  }
}

// The images of the two latest messages that carry any stay, when giving
// up the older ones is enough.
TEST(Compaction, TheTwoLatestImagesStay) {
  std::vector<Message> before{sys()};
  for (int i = 0; i < 4; ++i) {
    before.push_back(user("look " + std::to_string(i), 1));
    before.push_back(reply("seen"));
  }
  scriptedWriter writer{{"S", {}}, {}};
  // One token less than the estimate is met by giving up the two older images, so neither the
  // newer ones nor a summary are needed.
  const compactionOutcome outcome =
      compactConversation(before, {estimateTokens(before) - 1, false, "", 100'000}, writer.writer());
  std::vector<std::string> withImages;
  for (const Message& message : outcome.conversation)
    if (!message.Images.empty()) withImages.push_back(message.Content);
  // The text is compared as well: a message that keeps its image gets no note added.
  EXPECT_EQ(withImages, (std::vector<std::string>{"look 2", "look 3"}));
  EXPECT_EQ(outcome.record.imagesRemoved(), 2u);
  EXPECT_TRUE(writer.asked.empty());
}

// With only two exchanges after the system message, both are the latest:
// nothing older is there to summarise, whatever the system message costs.
TEST(Compaction, TwoExchangesAloneAreNeverSummarised) {
  // The system message alone costs more than the target of 1000, and no step may touch it. The
  // conversation comes back unchanged, so a caller cannot take the target as met.
  const std::vector<Message> before{makeMessage("system", std::string(10'000, 's')), user("first"), reply("one"),
                                    user("second"), reply("two")};
  scriptedWriter writer{{"Goals: parse.", {}}, {}};
  const compactionOutcome outcome = compactConversation(before, {1000, false, "", 100'000}, writer.writer());
  EXPECT_TRUE(writer.asked.empty());
  ASSERT_EQ(outcome.conversation.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(sameMessage(outcome.conversation[i], before[i])) << i;
}

// Why the summary failed is said in up to 160 bytes of the error's words.
TEST(Compaction, TheSummaryFailureIsCutAtExactlyItsLimit) {
  for (const std::size_t length : {std::size_t{160}, std::size_t{161}}) {
    SCOPED_TRACE(length);
    scriptedWriter failing{{"", netError{netErrorKind::httpStatus, std::string(length, 'w'), 500}}, {}};
    const compactionOutcome outcome =
        compactConversation(longSession(12), {2000, false, "", 100'000}, failing.writer());
    ASSERT_TRUE(outcome.record.summaryFailure);
    // The ellipsis comes on top of the 160 bytes and shows that words are missing; at exactly 160
    // there is none.
    EXPECT_EQ(*outcome.record.summaryFailure, length > 160 ? std::string(160, 'w') + "…" : std::string(length, 'w'));
  }
}

TEST(Compaction, TheLineSaysWhatWasCondensedAndRemoved) {
  // A record without changes must read as nothing done, whatever its counts say.
  compactionRecord record;
  record.messagesBefore = 48;
  record.tokensBefore = 9800;
  EXPECT_EQ(describeCompaction(record), "nothing to condense: 48 messages, about 9,800 tokens");

  const std::vector<Message> before = longSession(12);
  // The error carries an escape sequence that would clear a terminal's screen. The line is meant
  // for display, so the escape character must not come through.
  scriptedWriter failing{{"", netError{netErrorKind::httpStatus, "Tolvo returned 500: \x1b[2Jboom", 500}}, {}};
  const compactionOutcome outcome = compactConversation(before, {2000, false, "", 100'000}, failing.writer());
  const std::string line = describeCompaction(outcome.record);
  // The 97 is the system message and 12 turns of eight messages.
  EXPECT_TRUE(line.starts_with("context condensed: 97 → ")) << line;
  EXPECT_NE(line.find(" images left out"), std::string::npos) << line;
  EXPECT_NE(line.find(" tool result"), std::string::npos) << line;
  EXPECT_NE(line.find("the summary failed (Tolvo returned 500: "), std::string::npos) << line;
  EXPECT_NE(line.find("messages were dropped"), std::string::npos) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

TEST(TokenEstimate, TextByItsBytesImagesAtAFixedCost) {
  // The result's 700 bytes make 200 tokens; the bounds leave fewer than 20 for its name, its id
  // and what a message costs by itself.
  const contextMakeup makeup = measureContext({sys(), user("a", 2), reply("b"), result("t#1", std::string(700, 'x'))});
  EXPECT_EQ(makeup.messages, 4u);
  EXPECT_EQ(makeup.images, 2u);
  EXPECT_EQ(makeup.imageTotal, 2 * imageTokens);
  EXPECT_GT(makeup.toolResults, 200);
  EXPECT_LT(makeup.toolResults, 220);
  // The makeup and the estimate must agree, or the parts shown to the user would not add up to the
  // size that decides about condensing.
  EXPECT_EQ(makeup.total(), estimateTokens({sys(), user("a", 2), reply("b"), result("t#1", std::string(700, 'x'))}));
  // Tool calls count by every part of them, their arguments above all.
  Message asking = reply("");
  asking.ToolCalls.emplace_back();
  // Emptied so that the later 7,000 bytes are all new; a type already present would be counted in
  // bare and make the difference smaller than 2,000.
  asking.ToolCalls[0].Type.clear();
  const std::int64_t bare = estimateTokens(asking);
  asking.ToolCalls[0].Function.Arguments = std::string(7000, 'a');
  EXPECT_EQ(estimateTokens(asking), bare + 2000);
  asking.ToolCalls[0].ID = std::string(7000, 'i');
  asking.ToolCalls[0].Type = std::string(7000, 't');
  asking.ToolCalls[0].Function.Name = std::string(7000, 'n');
  // Four parts of 7,000 bytes each, at 2,000 tokens apiece: the arguments from before, the id, the
  // type and the name.
  EXPECT_EQ(estimateTokens(asking), bare + 8000);
  EXPECT_EQ(measureContext({asking}).assistant, bare + 8000);
  // An image costs the same whatever its size.
  EXPECT_EQ(estimateTokens(user("a", 1)), estimateTokens(makeMessage("user", "a", {"data:image/png;base64,AA"})));
}

// The field's name is set even when the thinking is empty, and reported may be above zero without
// any text, as for a service that counts thinking it does not show.
Message thinkingReply(std::string text, std::string thinking, std::int64_t reported = 0) {
  Message message = reply(std::move(text));
  message.Reasoning = std::move(thinking);
  message.ReasoningField = "reasoning_content";
  message.ReasoningTokens = reported;
  return message;
}

TEST(TokenEstimate, AReplysThinkingCountsAndIsShownApart) {
  const Message plain = reply("answer");
  const Message thought = thinkingReply("answer", std::string(7000, 't'), 1800);
  // The 2,000 come from the 7,000 bytes of text; the reported 1,800 have no part in the estimate.
  EXPECT_EQ(estimateTokens(thought), estimateTokens(plain) + 2000);
  const contextMakeup makeup = measureContext({sys(), user("q"), thought, thinkingReply("b", "", 40)});
  EXPECT_EQ(makeup.thinking, 2000);
  // Thinking is left out of the assistant's share, otherwise the total would count it twice.
  EXPECT_EQ(makeup.assistant, estimateTokens(plain) + estimateTokens(reply("b")));
  // The sum of 1,800 and 40, the latter from a reply without any thinking text.
  EXPECT_EQ(makeup.reportedThinking, 1840) << "what the service counted, thinking it did not show included";
  EXPECT_EQ(makeup.total(), estimateTokens({sys(), user("q"), thought, thinkingReply("b", "", 40)}))
      << "the service's count is beside the estimate, not in it";
}

TEST(Compaction, OlderTurnsThinkingGoesFirstAndTheCurrentTurnsStays) {
  std::vector<Message> before{sys()};
  for (int t = 0; t < 3; ++t) {
    before.push_back(user("task " + std::to_string(t)));
    // Each turn thinks in a letter of its own, so thinking that ended up at the wrong message
    // would be noticed.
    Message calling = thinkingReply("", std::string(3000, 'a' + static_cast<char>(t)));
    calling.ToolCalls = asks({{"read_file#" + std::to_string(t), "{}"}}).ToolCalls;
    before.push_back(calling);
    before.push_back(result("read_file#" + std::to_string(t), "short"));
    before.push_back(thinkingReply("done", "checked"));
  }
  scriptedWriter never{{"", std::nullopt}, {}};
  // The target is far above the whole conversation, which shows that older thinking is let go
  // whenever a conversation is condensed and not only when room is short.
  const compactionOutcome outcome = compactConversation(before, {100'000, false, "", 100'000}, never.writer());
  ASSERT_EQ(outcome.conversation.size(), before.size()) << "nothing else was needed";
  for (std::size_t i = 0; i < before.size(); ++i) {
    // After the system message each turn has four messages, so the third begins at 1 + 2 * 4 = 9.
    const bool current = i >= 9;  // the last turn's user message and after
    EXPECT_EQ(outcome.conversation[i].Reasoning, current ? before[i].Reasoning : "") << i;
    // The field's name goes together with the text: it is empty in the older turns, and in the
    // current one it remains just where there is thinking.
    EXPECT_EQ(outcome.conversation[i].ReasoningField.empty(), !current || before[i].Reasoning.empty()) << i;
  }
  // Two replies with thinking in each of the two older turns.
  EXPECT_EQ(outcome.record.thinkingDropped(), 4u);
  EXPECT_LT(outcome.record.tokensAfter, outcome.record.tokensBefore);
  const std::vector<Message> replayed = replay(before, outcome.record);
  for (std::size_t i = 0; i < replayed.size(); ++i)
    EXPECT_EQ(replayed[i].Reasoning, outcome.conversation[i].Reasoning) << "the record holds the change, " << i;
  const std::string line = describeCompaction(outcome.record);
  EXPECT_NE(line.find(" · the thinking of 4 older replies let go"), std::string::npos) << line;
}

}  // namespace
}  // namespace tolvo
