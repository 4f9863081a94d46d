// The search walk alone, on one thread and shared among the usable
// processors, over the tree of the search benchmark (bench/search_peers.sh
// makes it; TOLVO_SEARCH_TREE names another). Run under taskset to see
// each number of processors.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "workspace/workspace_walk.h"

namespace {

std::filesystem::path searchTree() {
  const char* named = std::getenv("TOLVO_SEARCH_TREE");
  return named ? named : "/tmp/tolvo-search-tree";
}

void BM_WorkspaceWalk(benchmark::State& state) {
  const std::filesystem::path tree = searchTree();
  if (!std::filesystem::is_directory(tree)) {
    state.SkipWithError("no search tree: run bench/search_peers.sh once");
    return;
  }
  tolvo::walkOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  std::size_t files = 0;
  for (auto _ : state) {
    const auto walked = tolvo::walkWorkspace(tree, ".", false, {}, options);
    files = walked ? walked->files.size() : 0;
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
}
// 1: one thread; 0: one for each usable processor.
BENCHMARK(BM_WorkspaceWalk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
