// Memory of the tools on huge inputs: a command printing 50 MB and a read of
// a 1 GB file must stay near the size of their 20000-byte results. Reported
// as the peak resident size reached during the run above what the process
// held before it (Linux: VmHWM, reset through /proc/self/clear_refs; the
// counter reads 0 where that is not available).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/powershell_desktop.h"
#include "support/silent_hud.h"
#include "util/json_value.h"
#include "workspace/command_tool.h"
#include "workspace/file_tools.h"

namespace {
namespace fs = std::filesystem;

long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// Resets the peak to the current resident size; returns that size.
long resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKilobytes("VmRSS");
}

tolvo::toolArgs arguments(const std::string& name, const std::string& value) {
  const std::string text =
      tolvo::json::toJson(tolvo::json::Value::makeObject({{name, tolvo::json::Value::makeString(value)}}));
  return tolvo::toolArgs::decode(text).value();
}

// A context without questions, stops or an overlay in `dir`.
struct quietTools {
  tolvo::test::SilentHud hud;
  tolvo::turnState turn;
  tolvo::stopCheck stop{turn};
  tolvo::powershellDesktop desktop{stop};

  tolvo::toolContext context() { return {false, {}, stop, hud, desktop, turn, fs::current_path()}; }
};

void BM_CommandPrinting50MB(benchmark::State& state) {
  const auto args = arguments("command", "head -c 52428800 /dev/zero | tr '\\0' x");
  quietTools tools;
  long growth = 0;
  for (auto _ : state) {
    const long before = resetPeak();
    const tolvo::toolResult result = tolvo::runCommandTool(args, tools.context());
    benchmark::DoNotOptimize(result.text.data());
    growth = std::max(growth, statusKilobytes("VmHWM") - before);
    if (result.text.find("(52428800 bytes total)") == std::string::npos) state.SkipWithError("wrong result");
  }
  state.counters["peak_rss_growth_kb"] = static_cast<double>(growth);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 52428800);
}
BENCHMARK(BM_CommandPrinting50MB)->Unit(benchmark::kMillisecond);

void BM_ReadFileOf1GB(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / "tolvo-bench-1gb.txt";
  std::ofstream(file, std::ios::binary) << "first line\n";
  fs::resize_file(file, 1ull << 30);  // sparse: NUL bytes after the first line
  const auto args = arguments("path", file.string());
  const fs::path previous = fs::current_path();
  fs::current_path(file.parent_path());
  quietTools tools;
  long growth = 0;
  for (auto _ : state) {
    const long before = resetPeak();
    const tolvo::toolResult result = tolvo::readFileTool(args, tools.context());
    benchmark::DoNotOptimize(result.text.data());
    growth = std::max(growth, statusKilobytes("VmHWM") - before);
    if (!result.ok) state.SkipWithError(result.text.c_str());
  }
  fs::current_path(previous);
  fs::remove(file);
  state.counters["peak_rss_growth_kb"] = static_cast<double>(growth);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(BM_ReadFileOf1GB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
