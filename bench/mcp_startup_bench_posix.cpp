// What configured MCP servers cost the start of a session: the real binary
// in a terminal against the mock service, timed from its start to its first
// prompt, with no servers, with three that answer and with three that never
// answer. The goal: the rows with servers are no slower than the row
// without, since servers start in the background.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/mcp_session.h"
#include "test_programs.h"

namespace {

using clock_type = std::chrono::steady_clock;

void startToPrompt(benchmark::State& state, const char* mode, int servers) {
  for (auto _ : state) {
    tolvo::test::McpSession live;
    std::string entries;
    for (int i = 0; i < servers; ++i) {
      if (i > 0) entries += ", ";
      entries += tolvo::test::mcpCommandEntry("s" + std::to_string(i), MCP_TEST_SERVER_BINARY, {mode});
    }
    const auto began = clock_type::now();
    if (!live.start(entries)) {
      state.SkipWithError("no prompt");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - began).count());
    live.session->type("/exit\r");
    live.session->waitExit(std::chrono::seconds(30));
  }
}

void noServers(benchmark::State& state) { startToPrompt(state, "normal", 0); }
void threeServers(benchmark::State& state) { startToPrompt(state, "normal", 3); }
void threeSilentServers(benchmark::State& state) { startToPrompt(state, "silent", 3); }

BENCHMARK(noServers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(threeServers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(threeSilentServers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
