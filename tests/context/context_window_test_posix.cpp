// A long session against a service with a small context window, through the
// real binary in a terminal: the conversation is condensed whenever it
// outgrows the window, every request stays well formed, and /compact,
// /context, a stop during a summary and a failing summary behave as the user
// is told.
#include <gtest/gtest.h>

#include <atomic>

#include "support/agent_session.h"
#include "support/image_fixtures.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// Types commands into a real terminal session and compares what the screen says with the requests
// a mock service recorded. The fixture writes the files to read, limits the service's window and
// hands each request to a scripted model. An ordinary turn makes two requests, one answered with a
// file read and one, carrying the result, answered with text, so it adds four messages. Tests
// steer the model through its summary setting and must wait for the screen or the service before
// the next step.
constexpr std::int64_t smallWindow = 12'000;
constexpr int files = 8;

// A missing member and one that is not a string both give an empty text, so callers can compare
// without checking first.
std::string text(const json::Value& object, const char* name) {
  const json::Value* value = test::member(object, name);
  return value && value->kind() == json::Value::Kind::String ? value->asString() : "";
}

std::vector<json::Value> messagesOf(const json::Value& body) {
  const json::Value* messages = test::member(body, "messages");
  return messages ? messages->items() : std::vector<json::Value>{};
}

// Recognised only by the opening words of the system message. If that prompt is reworded, the
// model here takes a summary request for an ordinary message and answers it with a file read.
bool isSummaryRequest(const json::Value& body) {
  const auto messages = messagesOf(body);
  return !messages.empty() && text(messages.front(), "role") == "system" &&
         text(messages.front(), "content").starts_with("You condense the earlier part");
}

// What a request must be for a service to take it: the system message first
// and alone, and every tool message answering a call of the reply before it.
std::string shapeProblem(const json::Value& body) {
  const auto messages = messagesOf(body);
  if (messages.empty() || text(messages.front(), "role") != "system") return "no system message first";
  // The ids of the latest assistant message that are still open to an answer.
  std::vector<std::string> calls;
  for (std::size_t i = 1; i < messages.size(); ++i) {
    const std::string role = text(messages[i], "role");
    if (role == "system") return "a second system message at " + std::to_string(i);
    if (role == "assistant") {
      // Cleared even when the reply makes no calls, so a result cannot answer a call from further
      // back. This is what shows up when condensing drops a reply but keeps its tool result.
      calls.clear();
      if (const json::Value* made = test::member(messages[i], "tool_calls"))
        for (const json::Value& call : made->items()) calls.push_back(text(call, "id"));
    }
    if (role != "tool") continue;
    const std::string id = text(messages[i], "tool_call_id");
    const auto found = std::find(calls.begin(), calls.end(), id);
    if (found == calls.end()) return "message " + std::to_string(i) + " answers " + id + ", not called before it";
    // Each call takes one answer; a second result with the same id is reported.
    calls.erase(found);
  }
  return "";
}

// The model of this session: every new message asks to read one of the big
// files, every tool result gets a short answer; summary requests get a
// summary, fail, or hang until stopped, as the test says.
class windowedModel {
 public:
  enum class summaries { write, fail, hang };
  // Read when a summary request arrives, so a change made between turns applies from the next
  // summary on.
  std::atomic<summaries> next{summaries::write};
  std::atomic<int> reads{0};

  test::mockReply operator()(const test::receivedRequest& request) {
    const json::Value body = test::parseJson(request.body);
    if (isSummaryRequest(body)) {
      // Summaries are sorted out before the ordinary rules, which look only at the last message
      // and would answer with a tool call.
      switch (next.load()) {
        case summaries::write:
          return test::textReply("Goals: read the big files one by one. Files touched: big*.txt, read only.");
        case summaries::fail: return test::answer(500, R"({"error":{"message":"summariser unavailable"}})");
        case summaries::hang: {
          test::mockReply stalled = test::textReply("never");
          stalled.stallBeforeAnswer = true;
          return stalled;
        }
      }
    }
    const auto messages = messagesOf(body);
    // A tool result at the end means the read is done, so the turn closes here; otherwise the
    // model would keep asking for files.
    if (!messages.empty() && text(messages.back(), "role") == "tool") return test::textReply("Read it.");
    const int n = reads++;
    // The id keeps counting while the files repeat: read 9 has the id read-9 and opens big1.txt.
    const std::string path = "big" + std::to_string(n % files) + ".txt";
    return test::eventStream(
        {test::chunk::toolCall(0, "read-" + std::to_string(n), "read_file", R"({"path":")" + path + R"("})")});
  }
};

class ContextWindow : public ::testing::Test {
 protected:
  ContextWindow() {
    for (int i = 0; i < files; ++i) {
      std::string body;
      // Stops at the first whole line that reaches 6,000 bytes, which is 139 lines and 6,006
      // bytes. Two such files fit in the window easily, while a long session has to outgrow it.
      for (int line = 0; body.size() < 6000; ++line)
        body += "file " + std::to_string(i) + " line " + std::to_string(line) + ": some long text of the file\n";
      work.write("big" + std::to_string(i) + ".txt", body);
    }
    work.write("shot.png", test::encodePng(test::screenshotLike(1280, 800)));
    service.limitContext(smallWindow);
    service.respondWith([this](const test::receivedRequest& request) { return model(request); });
  }

  std::vector<json::Value> chatBodies() const {
    std::vector<json::Value> bodies;
    // Keeps the order of arrival, so the last body is the latest chat request. Other paths the
    // session may ask for are passed over.
    for (const auto& request : service.requests())
      if (request.path.ends_with("/chat/completions")) bodies.push_back(test::parseJson(request.body));
    return bodies;
  }
  static std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t found = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++found;
    return found;
  }

  test::TempDir home;
  test::TempDir work;
  windowedModel model;
  // Declared after the model its handler uses, so it is destroyed first.
  test::mockService service;
};

TEST_F(ContextWindow, ALongSessionIsCondensedAsItGoesAndNoTurnFails) {
  auto session = test::startAgent(home.str(), work.str(), service);
  constexpr int turns = 30;
  for (int turn = 0; turn < turns; ++turn) {
    test::say(*session, "/image shot.png");  // more pictures than compaction keeps whole
    test::say(*session, "read the next file, please (turn " + std::to_string(turn) + ")");
  }
  const std::string& screen = session->output();
  EXPECT_EQ(screen.find("Tolvo returned"), std::string::npos) << "no turn failed: " << screen;
  // One closing answer per turn: a lost turn or one answered twice changes the count.
  EXPECT_EQ(count(screen, "Read it."), static_cast<std::size_t>(turns)) << screen;
  EXPECT_GE(count(screen, "  context condensed: "), 3u) << "the window was crossed several times: " << screen;
  EXPECT_NE(screen.find(" left out"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" shortened"), std::string::npos) << screen;

  int refused = 0, summaries = 0;
  const auto requests = service.requests();
  const auto bodies = chatBodies();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(shapeProblem(bodies[i]), "") << "request " << i;
    if (isSummaryRequest(bodies[i])) {
      ++summaries;
      EXPECT_EQ(test::member(bodies[i], "tools"), nullptr) << "a summary request offers no tools";
      // The instructions and a single message holding the older conversation as text.
      EXPECT_EQ(messagesOf(bodies[i]).size(), 2u);
    }
  }
  // Uses the service's own token count, the same measure it refuses by, not the session's
  // estimate.
  for (const auto& request : requests)
    if (request.tokens > smallWindow) ++refused;
  EXPECT_EQ(refused, 1) << "only the first crossing is refused; later ones are seen coming";
  // Looser than the three condensings above, since a condensing is not required here to ask for a
  // summary.
  EXPECT_GE(summaries, 1) << screen;
  // The window was never configured, so this figure has to come from the one refusal.
  test::say(*session, "/context");
  EXPECT_NE(session->output().find("12,000 tokens as the service reported it"), std::string::npos) << session->output();
}

TEST_F(ContextWindow, CompactAndContextCommands) {
  auto session = test::startAgent(home.str(), work.str(), service);
  test::say(*session, "/help");
  const std::string help = session->output();
  const auto exitRow = help.find("/exit");
  ASSERT_NE(exitRow, std::string::npos) << help;
  EXPECT_GT(help.find("/compact [focus]"), exitRow) << "new commands follow the specified ones: " << help;
  EXPECT_GT(help.find("/context"), exitRow) << help;

  for (int turn = 0; turn < 3; ++turn) test::say(*session, "read the next file (turn " + std::to_string(turn) + ")");
  test::say(*session, "/context");
  // One system message and three turns of four: the user's message, the call, the tool result and
  // the answer.
  EXPECT_NE(session->output().find("messages        13"), std::string::npos) << session->output();
  // Three files stay under the limit, so no refusal has revealed the window yet.
  EXPECT_NE(session->output().find("unknown until the service reports it"), std::string::npos) << session->output();

  test::say(*session, "/compact the file numbers");
  EXPECT_NE(session->output().find("  summarising the older part of the conversation…"), std::string::npos);
  EXPECT_NE(session->output().find("  context condensed: 13 → "), std::string::npos) << session->output();
  const auto bodies = chatBodies();
  ASSERT_TRUE(isSummaryRequest(bodies.back()));
  const auto request = messagesOf(bodies.back());
  EXPECT_TRUE(text(request[1], "content").starts_with("Pay most attention to: the file numbers\n"))
      << text(request[1], "content");
  // The oldest turn has to be in the text to be summarised, or it would be lost without trace.
  EXPECT_NE(text(request[1], "content").find("read the next file (turn 0)"), std::string::npos);

  test::say(*session, "/context");
  // The search starts at the last command, because the earlier count of 13 is still in the output.
  EXPECT_EQ(session->output().find("messages        13", session->output().rfind("/context")), std::string::npos)
      << session->output();
  test::say(*session, "and one more");
  // The summary has to sit right after the system message, ahead of the messages kept.
  const auto last = messagesOf(chatBodies().back());
  EXPECT_NE(text(last[1], "content").find("Goals: read the big files"), std::string::npos);
}

TEST_F(ContextWindow, AStopDuringASummaryLeavesTheConversationAsItWas) {
  auto session = test::startAgent(home.str(), work.str(), service);
  for (int turn = 0; turn < 3; ++turn) test::say(*session, "read the next file (turn " + std::to_string(turn) + ")");
  // The last request of turn three lacks its own reply: 12 messages, while the conversation now
  // holds 13.
  const std::size_t before = messagesOf(chatBodies().back()).size();

  model.next = windowedModel::summaries::hang;
  const std::size_t received = service.requests().size();
  // Typed directly, as the command cannot finish while the service holds the summary.
  session->type("/compact\r");
  ASSERT_TRUE(session->waitFor("  summarising the older part of the conversation…")) << session->output();
  // Stopping earlier could end the command before the summary was under way, and the test would
  // prove less.
  ASSERT_TRUE(service.waitForRequests(received + 1)) << "the summary request is with the service, which holds it";
  session->interrupt();
  ASSERT_TRUE(session->waitFor("  stopped: the conversation is as it was")) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ")) << session->output();
  // Released only after the prompt is back, which shows that the stop does not wait for the
  // service.
  service.releaseStalls();

  model.next = windowedModel::summaries::write;
  const std::size_t sent = chatBodies().size();
  test::say(*session, "still there?");
  const auto bodies = chatBodies();
  ASSERT_GT(bodies.size(), sent);
  // The index picks the first request of the new turn, with 14 messages; the one after the file
  // read is longer.
  EXPECT_EQ(messagesOf(bodies[sent]).size(), before + 2) << "the last reply and the new message";
  EXPECT_EQ(session->output().find("context condensed"), std::string::npos) << session->output();
}

TEST_F(ContextWindow, AFailingSummaryDropsTheOldestExchangesAndSaysSo) {
  model.next = windowedModel::summaries::fail;
  auto session = test::startAgent(home.str(), work.str(), service);
  for (int turn = 0; turn < 3; ++turn) test::say(*session, "read the next file (turn " + std::to_string(turn) + ")");
  test::say(*session, "/compact");
  const std::string& screen = session->output();
  // The notice carries both the status and the message from the error body, so the user learns why
  // there is no summary.
  EXPECT_NE(screen.find("the summary failed (Tolvo returned 500: summariser unavailable), so the oldest "),
            std::string::npos)
      << screen;
  test::say(*session, "next");
  const auto bodies = chatBodies();
  // Dropping old exchanges must take a call and its result together, or a leftover result would
  // show here.
  EXPECT_EQ(shapeProblem(bodies.back()), "");
  // The marker matters: the notice above contains the same words, but only a failed turn would
  // start with it.
  EXPECT_EQ(screen.find("⏺ Tolvo returned"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tolvo
