// What the preview of a command's changes costs.
//
// Overlay rows: a confined `true` through the real program's launcher, in
// the project itself and in a view of it (the view's directories made, the
// start marked, its changes read and the view removed): the difference is
// the time the view adds to a command. The goal is under 10 ms.
//
// Build rows: the changes of a build that created 1,000 files, read from
// the view, shown (the listing and its diffs) and applied with the undo
// store keeping each one; the goal is under 200 ms. The peak of the heap
// during that work is counted (every allocation of this program), for
// files of 1 KB and of 64 KB: it grows with the largest file shown, not
// with the total.
//
// Question row: the listing of changes at the limit of what the question
// pages through, and its pages made one after another: time, and the heap
// they hold at most (the texts compared, not the pages).
//   tolvo_preview_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "sandbox/change_apply.h"
#include "sandbox/overlay_changes.h"
#include "sandbox/overlay_view.h"
#include "store/undo_store.h"
#include "support/overlay_run.h"
#include "support/sandbox_project.h"
#include "support/temp_dir.h"
#include "terminal/approval_text.h"
#include "workspace/command_changes.h"

namespace {
namespace fs = std::filesystem;
using namespace tolvo;

std::atomic<std::size_t> liveBytes{0}, peakBytes{0};
constexpr std::size_t blockHeader = alignof(std::max_align_t);

void* allocateCounted(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + blockHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t now = liveBytes += size;
  for (std::size_t seen = peakBytes; now > seen && !peakBytes.compare_exchange_weak(seen, now);) {
  }
  return block + blockHeader;
}

void releaseCounted(void* pointer) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - blockHeader;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

void confinedTrue(benchmark::State& state) {
  if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) return state.SkipWithError(why.c_str());
  const bool inView = state.range(0) == 1;
  test::SandboxProject world;
  const fs::path views = world.home() / ".tolvo" / "views";
  for (auto _ : state) {
    auto request = world.request({"/bin/true"});
    std::optional<sandbox::overlayDirs> dirs;
    if (inView) {
      auto made = sandbox::makeOverlayDirs(views);
      if (!made || !sandbox::markViewStart(*made)) return state.SkipWithError("no view could be made");
      dirs = *made;
      request.overlayUpper = dirs->upper.string();
    }
    const auto run = world.launch(request);
    if (run.status != 0) return state.SkipWithError(("the launcher failed: " + run.err).c_str());
    if (dirs) {
      benchmark::DoNotOptimize(sandbox::readOverlayChanges(dirs->upper, world.project()));
      sandbox::removeOverlayDirs(*dirs);
    }
  }
  state.SetLabel(inView ? "in a view" : "in the project");
}
BENCHMARK(confinedTrue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void buildOf1000Files(benchmark::State& state) {
  const auto fileBytes = static_cast<std::size_t>(state.range(0));
  test::TempDir dir;
  const fs::path project = dir.path() / "project";
  fs::create_directories(project / "src");
  auto dirs = sandbox::makeOverlayDirs(dir.path() / "views");
  if (!dirs) return state.SkipWithError("no view could be made");
  const std::string build = "mkdir -p build && head -c " + std::to_string(fileBytes) +
                            " /dev/zero | tr '\\0' 'x' > one && for i in $(seq 1 1000); do cp one build/f$i.o; "
                            "done && rm one";
  const auto ran = test::runInOverlayView(project, *dirs, build);
  if (!ran || *ran != 0) return state.SkipWithError("no unprivileged overlay here");

  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(project / "build");
    fs::remove_all(dir.path() / "undo");
    auto store = std::make_unique<undoStore>(dir.path() / "undo", [](const std::string&) {});
    store->beginTurn();
    const std::size_t before = liveBytes;
    peakBytes = before;
    state.ResumeTiming();

    const auto changes = sandbox::readOverlayChanges(dirs->upper, project);
    if (!changes || changes->changes.size() != 1001) return state.SkipWithError("the build's changes were not read");
    {
      listingTexts texts;
      benchmark::DoNotOptimize(commandChangeListing(*changes, dirs->upper, project, texts));
    }
    const auto report =
        sandbox::applyOverlayChanges({*changes, dirs->upper, project, 0, store.get(), dir.path() / "aside", {}});
    if (report.applied != 1001) return state.SkipWithError("the build's changes were not applied");

    state.PauseTiming();
    peak = std::max(peak, static_cast<std::size_t>(peakBytes) - before);
    store.reset();
    state.ResumeTiming();
  }
  sandbox::removeOverlayDirs(*dirs);
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1024.0;
  state.counters["total_KB"] = static_cast<double>(fileBytes) * 1000 / 1024.0;
}
BENCHMARK(buildOf1000Files)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The question at the limit of what it pages through: 1,999 text files of
// 2 KB (4 MB of text) and their directory. Its listing and every page of it
// for a window of 100 by 40, each let go for the next, with the peak of the
// heap while they are made.
void questionAtItsLimit(benchmark::State& state) {
  test::TempDir dir;
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  auto dirs = sandbox::makeOverlayDirs(dir.path() / "views");
  if (!dirs) return state.SkipWithError("no view could be made");
  const std::size_t files = maxPagedEntries - 1;
  const std::string build =
      "mkdir -p build && for i in $(seq 1 32); do echo 'a line of text, sixty-three bytes with its "
      "line feed, here'; done > one && for i in $(seq 1 " +
      std::to_string(files) + "); do cp one build/f$i.txt; done && rm one";
  const auto ran = test::runInOverlayView(project, *dirs, build);
  if (!ran || *ran != 0) return state.SkipWithError("no unprivileged overlay here");
  const auto changes = sandbox::readOverlayChanges(dirs->upper, project);
  if (!changes || changes->changes.size() != files + 1) return state.SkipWithError("the changes were not read");

  std::size_t peak = 0, pages = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes;
    peakBytes = before;
    {
      listingTexts texts;
      const approvalQuestion question{.lead = "Apply what ",
                                      .subject = "make",
                                      .tail = " changed?",
                                      .reference = "the command above",
                                      .preview = {},
                                      .declines = "command's changes",
                                      .scope = approvalScope::action,
                                      .listing = commandChangeListing(*changes, dirs->upper, project, texts)};
      if (!question.listing->tooMany.empty()) return state.SkipWithError("past the limit");
      // Each page is let go when the next comes, as the console does.
      approvalPager pager(question, 100, 40);
      for (pages = 0; pager.next(); ++pages) {
      }
    }
    peak = std::max(peak, static_cast<std::size_t>(peakBytes) - before);
  }
  sandbox::removeOverlayDirs(*dirs);
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1024.0;
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(questionAtItsLimit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

void* operator new(std::size_t size) { return allocateCounted(size); }
void* operator new[](std::size_t size) { return allocateCounted(size); }
void operator delete(void* pointer) noexcept { releaseCounted(pointer); }
void operator delete[](void* pointer) noexcept { releaseCounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { releaseCounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { releaseCounted(pointer); }
