// Throughput of JSON string escaping on the data that dominates request
// bodies: Base64 image data URLs (ASCII) and prose with some non-ASCII text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "util/json_writer.h"

namespace {

// The prefix counts towards size: 512000 bytes are 23 of prefix and 511977 random letters. The
// fixed seed gives the same text in every run.
std::string base64Like(std::size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(7);
  std::string text = "data:image/jpeg;base64,";
  while (text.size() < size) text.push_back(alphabet[random() % 64]);
  return text;
}

void BM_EscapeDataURL(benchmark::State& state) {
  const std::string text = base64Like(500 * 1024);
  std::string out;
  for (auto _ : state) {
    // appendString adds to the end, so the buffer is emptied but keeps its capacity for the next
    // pass.
    out.clear();
    tolvo::json::appendString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted in bytes of input, not of the escaped output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeDataURL);

void BM_EscapeProse(benchmark::State& state) {
  // Quotes, a tab and a newline need escaping, between multi-byte UTF-8 characters. Whole
  // sentences are added, so the text may end slightly above 256 KiB.
  std::string text;
  while (text.size() < 256 * 1024) text += "Le café coûte 3 € — \"quoted\" <tag> & a tab\there.\n";
  std::string out;
  for (auto _ : state) {
    out.clear();
    tolvo::json::appendString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeProse);

}  // namespace
