// One chat request built and sent as the conversation grows: 10, 100 and
// 1,000 messages, with no screenshots or 20 of them, as it is and after
// compaction to a 16,000-token target. Time per request through the real
// HTTP path to the mock service; the counters give the memory a request
// takes: the encoded body it builds and the conversation it is built from.
#include <benchmark/benchmark.h>

#include <random>

#include "api/chat_stream.h"
#include "context/compaction.h"
#include "context/token_estimate.h"
#include "discarded_reply.h"
#include "support/mock_service.h"

namespace {

using namespace tolvo;

constexpr std::size_t screenshotBytes = 200 * 1000;  // a JPEG of a full-HD screen
constexpr std::int64_t compactedTarget = 16'000;

std::string dataURL(unsigned seed) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(seed);
  std::string url = "data:image/jpeg;base64,";
  while (url.size() < screenshotBytes) url.push_back(alphabet[random() % 64]);
  return url;
}

// Exchanges of a user message, a file read with a 4 KB result and an answer;
// the screenshots go to user messages spread evenly.
std::vector<Message> conversationOf(std::size_t messages, std::size_t screenshots) {
  std::vector<Message> c{makeMessage("system", std::string(2500, 's'))};
  for (std::size_t i = 0; c.size() < messages; ++i) {
    const std::string n = std::to_string(i);
    c.push_back(makeMessage("user", "please look at file " + n));
    if (c.size() >= messages) break;
    Message asks = makeMessage("assistant", "");
    ToolCall call;
    call.ID = "call_" + n;
    call.Function.Name = "read_file";
    call.Function.Arguments = R"({"path":"src/file)" + n + R"(.cpp"})";
    asks.ToolCalls.push_back(call);
    c.push_back(asks);
    if (c.size() >= messages) break;
    Message result = makeMessage("tool", std::string(4000, 'r'));
    result.ToolCallID = call.ID;
    result.Name = "read_file";
    c.push_back(result);
    if (c.size() >= messages) break;
    c.push_back(makeMessage("assistant", "The file " + n + " holds the parser's tables."));
  }
  std::vector<std::size_t> users;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].Role == "user") users.push_back(i);
  for (std::size_t s = 0; s < screenshots && !users.empty(); ++s)
    c[users[users.size() - 1 - s % users.size()]].Images.push_back(dataURL(static_cast<unsigned>(s)));
  return c;
}

std::size_t heapBytes(const std::vector<Message>& c) {
  std::size_t bytes = c.capacity() * sizeof(Message);
  for (const Message& m : c) {
    bytes += m.Content.capacity() + m.Role.capacity() + m.Images.capacity() * sizeof(std::string);
    for (const std::string& image : m.Images) bytes += image.capacity();
    for (const ToolCall& call : m.ToolCalls) bytes += call.Function.Arguments.capacity() + call.ID.capacity();
  }
  return bytes;
}

// Args: messages, screenshots, compacted (0 or 1).
void BM_RequestAsTheConversationGrows(benchmark::State& state) {
  std::vector<Message> conversation =
      conversationOf(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const std::int64_t tokensBefore = estimateTokens(conversation);
  if (state.range(2) != 0) {
    const summaryWriter summary = [](const std::vector<Message>&) {
      return summaryAnswer{"Goals: read the files. Files touched: src/file*.cpp.", {}};
    };
    conversation = compactConversation(conversation, {compactedTarget, false, "", 100'000}, summary).conversation;
  }
  test::mockService service;
  Config config;
  config.BaseURL = service.baseURL();
  config.APIKey = "tv_bench";
  config.Model = "tolvo-large";
  bench::discardedReply sink;
  std::size_t bodyBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    service.queueChat(test::textReply("ok"));
    state.ResumeTiming();
    const chatReply result = streamChat(cancelContext(), config, conversation, {}, sink);
    if (result.error) state.SkipWithError(result.error->message.c_str());
  }
  const auto requests = service.requests();
  if (!requests.empty()) bodyBytes = requests.back().body.size();
  state.counters["messages"] = static_cast<double>(conversation.size());
  state.counters["tokens_before"] = static_cast<double>(tokensBefore);
  state.counters["tokens_sent"] = static_cast<double>(estimateTokens(conversation));
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.counters["conversation_bytes"] = static_cast<double>(heapBytes(conversation));
}
BENCHMARK(BM_RequestAsTheConversationGrows)
    ->ArgsProduct({{10, 100, 1000}, {0, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The compaction itself: what condensing costs before the request above.
void BM_Compaction(benchmark::State& state) {
  const std::vector<Message> conversation =
      conversationOf(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const summaryWriter summary = [](const std::vector<Message>& request) {
    benchmark::DoNotOptimize(request.data());
    return summaryAnswer{"Goals: read the files.", {}};
  };
  for (auto _ : state) {
    const compactionOutcome outcome = compactConversation(conversation, {compactedTarget, false, "", 100'000}, summary);
    benchmark::DoNotOptimize(outcome.conversation.data());
  }
}
BENCHMARK(BM_Compaction)->ArgsProduct({{10, 100, 1000}, {0, 20}})->Unit(benchmark::kMillisecond);

}  // namespace
