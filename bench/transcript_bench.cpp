// The transcript's share of a turn: appending one message as it joins the
// conversation (a line of text, and a user message carrying a 500 KB
// image), against a request that takes hundreds of milliseconds; and
// taking up a session of 1,000 messages again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "store/transcript_reader.h"
#include "store/transcript_writer.h"

namespace {

using namespace tolvo;
namespace fs = std::filesystem;

std::string dataURL(std::size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(7);
  std::string url = "data:image/jpeg;base64,";
  while (url.size() < size) url.push_back(alphabet[random() % 64]);
  return url;
}

// A folder of its own for one benchmark, removed afterwards.
struct scratch {
  fs::path dir = fs::temp_directory_path() / ("tolvo-bench-" + std::to_string(std::random_device{}()));
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path transcript() const { return dir / "20261217-015000-3fa9.jsonl"; }
};

transcriptHeader header() { return {transcriptVersion, "20261217-015000-3fa9", "/work", "m", "", "1.2.7"}; }

Message reply() {
  return makeMessage("assistant",
                     "I read the parser and found the cause: the tokenizer drops the last byte of a quoted string "
                     "when it ends the input. I changed `readQuoted` to take the closing quote into account and "
                     "added a test for a string at the very end.");
}

void appendEach(benchmark::State& state, const Message& message) {
  scratch place;
  transcriptWriter writer(place.transcript(), header());
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!writer.append(message)) state.SkipWithError("the append failed");
    bytes += message.Content.size() + (message.Images.empty() ? 0 : message.Images.front().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_AppendTextMessage(benchmark::State& state) { appendEach(state, reply()); }
BENCHMARK(BM_AppendTextMessage)->Unit(benchmark::kMicrosecond);

void BM_AppendImageMessage(benchmark::State& state) {
  appendEach(state, makeMessage("user", "Describe this image.", {dataURL(500 * 1000)}));
}
BENCHMARK(BM_AppendImageMessage)->Unit(benchmark::kMicrosecond);

// 1,000 messages: a user line, an assistant reply with a tool call, its
// result, in turn; every fiftieth user message carries a 500 KB image.
void BM_LoadThousandMessages(benchmark::State& state) {
  scratch place;
  {
    transcriptWriter writer(place.transcript(), header());
    const std::string image = dataURL(500 * 1000);
    if (!writer.append(makeMessage("system", "You are Tolvo Code."))) state.SkipWithError("the append failed");
    for (int i = 0; i < 333; ++i) {
      Message user = makeMessage("user", "please look at file " + std::to_string(i));
      if (i % 50 == 0) user.Images = {image};
      Message assistant = reply();
      assistant.ToolCalls = {{"call_" + std::to_string(i), "function", {"read_file", R"({"path":"src/parser.cpp"})"}}};
      Message result = makeMessage("tool", std::string(2000, 'x'));
      result.ToolCallID = assistant.ToolCalls.front().ID;
      result.Name = "read_file";
      if (!writer.append(user) || !writer.append(assistant) || !writer.append(result)) break;
    }
  }
  for (auto _ : state) {
    const auto loaded = loadTranscript(place.transcript());
    if (!loaded) state.SkipWithError("the load failed");
    else benchmark::DoNotOptimize(loaded->conversation.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(place.transcript())));
}
BENCHMARK(BM_LoadThousandMessages)->Unit(benchmark::kMillisecond);

}  // namespace
