// The screenshot tool on a real X server: Xvfb at 1920×1080 showing a
// desktop-like picture, captured to a PNG file, and the whole tool up to the
// JPEG data URL the model gets. Skipped where Xvfb is missing.
#include <benchmark/benchmark.h>

#include <memory>

#include "computer/screenshot_tool.h"
#include "core/tool_context.h"
#include "desktop/desktop_choice.h"
#include "support/scoped_env.h"
#include "support/silent_hud.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using namespace tolvo;

// One server and one full-screen window for every benchmark of the run.
struct desktopFixture {
  // Members are destroyed in reverse order, so the window and the desktop go while the server
  // still exists, and the server goes before the home folder.
  test::TempDir home;
  test::Xvfb server{1920, 1080};
  std::unique_ptr<test::TestWindow> window;
  std::unique_ptr<test::ScopedEnv> env;
  turnState turn;
  test::SilentHud hud;
  stopCheck stop{turn};
  desktopChoice desktop;
  std::string problem;

  // Each step needs the one before it, so the first failure records `problem` and returns with the
  // later members still empty. Callers must test `problem` before they use `desktop`.
  desktopFixture() {
    if (!server.running()) {
      problem = server.problem();
      return;
    }
    env = std::make_unique<test::ScopedEnv>(std::map<std::string, std::optional<std::string>>{
        {"DISPLAY", server.display()}, {"HOME", home.str()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    window = std::make_unique<test::TestWindow>(server, "Desktop", test::windowPlace{0, 0, 1920, 1080}, true);
    if (!window->waitReady()) {
      problem = "the test window did not come up";
      return;
    }
    desktop = chooseDesktop(stop);
    if (!desktop.usable()) problem = desktop.missing;
  }
};

// Built on the first call and kept until the process exits. Both benchmarks call it ahead of their
// timed loops, so starting the server is not measured, and a failed setup is not tried again.
desktopFixture& fixture() {
  static desktopFixture made;
  return made;
}

void captureToPng(benchmark::State& state) {
  desktopFixture& desktop = fixture();
  if (!desktop.problem.empty()) {
    state.SkipWithError(desktop.problem.c_str());
    return;
  }
  const std::string file = (desktop.home.path() / "capture.png").string();
  for (auto _ : state) {
    const Status captured = desktop.desktop.desktop->captureScreen(file);
    if (!captured) state.SkipWithError(captured.error().message.c_str());
  }
}
// Wall time is what counts here, since the X server works in another process whose processor time
// would not show in this one's.
BENCHMARK(captureToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void screenshotToDataUrl(benchmark::State& state) {
  desktopFixture& desktop = fixture();
  if (!desktop.problem.empty()) {
    state.SkipWithError(desktop.problem.c_str());
    return;
  }
  const toolContext context{false,
                            [](const approvalQuestion&) { return false; },
                            desktop.stop,
                            desktop.hud,
                            *desktop.desktop.desktop,
                            desktop.turn,
                            desktop.home.path()};
  const toolArgs none = *toolArgs::decode("{}");
  std::size_t urlBytes = 0;
  for (auto _ : state) {
    const toolResult shot = screenshotTool(none, context);
    // Points into `shot`, which ends with the iteration, so only the size is carried out of the
    // loop.
    const imageAttachment* sent = shot.attachments.empty() ? nullptr : &shot.attachments.front().image;
    if (!shot.ok || !sent) {
      state.SkipWithError(shot.text.c_str());
      break;
    }
    urlBytes = sent->DataURL.size();
    benchmark::DoNotOptimize(sent->DataURL.data());
  }
  // Size from the last completed iteration: 204800 bytes shows as 200.
  state.counters["data_url_KB"] = static_cast<double>(urlBytes) / 1024;
}
BENCHMARK(screenshotToDataUrl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
