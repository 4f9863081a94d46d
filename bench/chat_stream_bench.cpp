// CPU the chat client spends per streamed event, through the real HTTP path
// against the mock service: a long reply delivered as fast as the network
// allows, and a reply paced at one event per millisecond as a model streams.
// Only the calling thread's CPU is counted (the mock runs on its own threads).
#include <benchmark/benchmark.h>

#include "api/chat_stream.h"
#include "discarded_reply.h"
#include "support/mock_service.h"

namespace {

using namespace tolvo;

test::mockReply longReply(int chunks) {
  std::vector<std::string> payloads;
  payloads.reserve(static_cast<std::size_t>(chunks) + 1);
  for (int i = 0; i < chunks; ++i) payloads.push_back(test::chunk::content(i % 7 == 0 ? " word" : "tok"));
  payloads.push_back(test::chunk::usage(1200, chunks, 1200 + chunks));
  return test::eventStream(std::move(payloads));
}

void runStream(benchmark::State& state, const test::mockReply& reply, std::int64_t events) {
  test::mockService service;
  Config config;
  config.BaseURL = service.baseURL();
  config.APIKey = "tv_bench";
  config.Model = "tolvo-large";
  const std::vector<Message> conversation = {Message{"user", "write a long answer", {}, {}, "", ""}};
  bench::discardedReply sink;
  for (auto _ : state) {
    state.PauseTiming();
    service.queueChat(reply);
    state.ResumeTiming();
    const chatReply result = streamChat(cancelContext(), config, conversation, {}, sink);
    if (result.error || !result.usage) state.SkipWithError("the stream failed");
  }
  // Seconds of CPU per event, shown in the counter column.
  state.counters["cpu_per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StreamLongReply(benchmark::State& state) {
  constexpr int chunks = 20000;
  runStream(state, longReply(chunks), chunks + 1);
}
BENCHMARK(BM_StreamLongReply)->Unit(benchmark::kMillisecond);

// The same reply written by the service in one piece: what the client
// spends per event once the network hands it many events per read.
void BM_StreamLongReplyInOnePiece(benchmark::State& state) {
  constexpr int chunks = 20000;
  test::mockReply reply = longReply(chunks);
  std::string whole;
  for (const std::string& piece : reply.pieces) whole += piece;
  reply.pieces = {whole};
  runStream(state, reply, chunks + 1);
}
BENCHMARK(BM_StreamLongReplyInOnePiece)->Unit(benchmark::kMillisecond);

// A thinking model's reply: most of its events are thinking, in the member
// of its own or inline between tags in the content, then a short answer.
test::mockReply thinkingReply(int chunks, bool inlineTags) {
  std::vector<std::string> payloads;
  payloads.reserve(static_cast<std::size_t>(chunks) + 4);
  if (inlineTags) payloads.push_back(test::chunk::content("<think>"));
  for (int i = 0; i < chunks; ++i) {
    const std::string_view piece = i % 7 == 0 ? " word" : "tok";
    payloads.push_back(inlineTags ? test::chunk::content(piece) : test::chunk::reasoning(piece));
  }
  if (inlineTags) payloads.push_back(test::chunk::content("</think>\n\n"));
  payloads.push_back(test::chunk::content("The answer."));
  payloads.push_back(test::chunk::usage(1200, chunks, 1200 + chunks, chunks));
  return test::eventStream(std::move(payloads));
}

void BM_StreamLongThinking(benchmark::State& state) {
  constexpr int chunks = 20000;
  runStream(state, thinkingReply(chunks, state.range(0) != 0), chunks + 2);
}
BENCHMARK(BM_StreamLongThinking)->Arg(0)->Arg(1)->ArgName("inline")->Unit(benchmark::kMillisecond);

void BM_StreamPacedReply(benchmark::State& state) {
  constexpr int chunks = 300;
  test::mockReply reply = longReply(chunks);
  reply.pause = std::chrono::milliseconds(1);
  runStream(state, reply, chunks + 1);
}
BENCHMARK(BM_StreamPacedReply)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
