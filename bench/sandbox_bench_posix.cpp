// What the command sandbox adds to a command, through the session's own
// path (the real program as the launcher, the private temporary
// directory, the report read back) against the same command unconfined.
//
// Command rows: `true` through the interpreter; the goal is under 5 ms
// added. Build rows: make -j4 of a project of 300 C files (cleaned before
// each build), the goal within 5 %.
//   tolvo_sandbox_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "sandbox/session_sandbox.h"
#include "support/sandbox_project.h"
#include "support/temp_dir.h"
#include "test_programs.h"

namespace {
namespace fs = std::filesystem;
using namespace tolvo;

constexpr int sourceFiles = 300;

sandbox::sessionSandbox confinedSession(const test::TempDir& home) {
  sandbox::sandboxSettings settings;
  settings.mode = sandboxMode::automatic;
  return sandbox::sessionSandbox(settings, home.path(), home.path() / ".tolvo", {}, TOLVO_SANDBOX_LAUNCHER);
}

// Runs the line in `dir`, confined or not; false when it failed.
bool runLine(sandbox::sessionSandbox& box, bool confined, const std::string& line, const fs::path& dir) {
  platform::processRequest request = platform::interpreterRequest(line);
  request.workingDir = dir.string();
  if (!confined) return platform::runProcess(request).exitCode == 0;
  const confinedRun run = box.runConfined(request);
  return run.setupError.empty() && run.process.exitCode == 0;
}

void commandTrue(benchmark::State& state) {
  if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) return state.SkipWithError(why.c_str());
  const bool confined = state.range(0) == 1;
  test::TempDir home;
  test::TempDir project;
  auto box = confinedSession(home);
  for (auto _ : state)
    if (!runLine(box, confined, "true", project.path())) return state.SkipWithError("the command failed");
  state.SetLabel(confined ? "confined" : "unconfined");
}
BENCHMARK(commandTrue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void writeProject(const test::TempDir& project) {
  std::string objects;
  for (int i = 0; i < sourceFiles; ++i) {
    const std::string name = "unit" + std::to_string(i);
    project.write(name + ".c", "int " + name + "(int x) { int s = 0; for (int i = 0; i < x; ++i) s += i * " +
                                   std::to_string(i) + "; return s; }\n");
    objects += " " + name + ".o";
  }
  project.write("Makefile", "OBJECTS =" + objects +
                                "\nlibunits.a: $(OBJECTS)\n\tar rcs $@ $^\n%.o: %.c\n\tcc -O1 -c $< -o $@\n"
                                "clean:\n\trm -f $(OBJECTS) libunits.a\n");
}

void buildOfManyFiles(benchmark::State& state) {
  if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) return state.SkipWithError(why.c_str());
  const bool confined = state.range(0) == 1;
  test::TempDir home;
  test::TempDir project;
  writeProject(project);
  auto box = confinedSession(home);
  for (auto _ : state) {
    state.PauseTiming();
    runLine(box, false, "make -s clean", project.path());
    state.ResumeTiming();
    if (!runLine(box, confined, "make -s -j4", project.path())) return state.SkipWithError("the build failed");
  }
  state.SetLabel(std::to_string(sourceFiles) + " files, " + (confined ? "confined" : "unconfined"));
}
BENCHMARK(buildOfManyFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
