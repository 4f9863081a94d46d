// The write preview's diff on the inputs it admits (up to 1 MiB and 50000
// lines a side): a typical edit, and the hostile pairs that make the search
// give up, on the edit bound or on the step bound. Their times are the
// most an approval question waits for its preview.
#include <benchmark/benchmark.h>

#include <string>

#include "util/line_diff.h"
#include "workspace/write_preview.h"

namespace {

std::string lines(const std::string& prefix, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

void run(benchmark::State& state, const std::string& before, const std::string& after) {
  bool found = false;
  for (auto _ : state) {
    const auto hunks = tolvo::lineDiff(before, after, tolvo::previewContext);
    found = hunks.has_value();
    benchmark::DoNotOptimize(hunks);
  }
  state.counters["diff_found"] = found ? 1 : 0;
}

// 10000 lines of code with five lines changed across it.
void BM_TypicalEdit(benchmark::State& state) {
  const std::string before = lines("    int value = compute(", 10000);
  std::string after = before;
  for (std::size_t at = 1000; at < after.size(); at += after.size() / 5) after.insert(after.find('\n', at) + 1, "x\n");
  run(state, before, after);
}
BENCHMARK(BM_TypicalEdit)->Unit(benchmark::kMillisecond);

// Every line different: the search stops at the edit bound.
void BM_EverythingDifferent(benchmark::State& state) {
  run(state, lines("old ", tolvo::maxComparedLines - 1), lines("new ", tolvo::maxComparedLines - 1));
}
BENCHMARK(BM_EverythingDifferent)->Unit(benchmark::kMillisecond);

// Two lines alternating against the same two swapped: long runs of shared
// lines on every diagonal, so the step bound stops the search.
void BM_LongSharedRuns(benchmark::State& state) {
  std::string before, after;
  for (std::size_t i = 0; i < tolvo::maxComparedLines / 2 - 1; ++i) {
    before += "a\nb\n";
    after += i % 2 ? "b\na\n" : "a\nb\n";
  }
  run(state, before, after);
}
BENCHMARK(BM_LongSharedRuns)->Unit(benchmark::kMillisecond);

}  // namespace
