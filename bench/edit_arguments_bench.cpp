// What the model must write to change one line of a file: edit_file's
// arguments against write_file's, for files of 100, 2,000 and 20,000 lines
// of ordinary code (about 35 bytes a line). Both calls run on a real file and must leave the same
// bytes; the counters are the arguments' sizes, the time is edit_file's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/powershell_desktop.h"
#include "support/silent_hud.h"
#include "util/json_value.h"
#include "workspace/edit_file_tool.h"
#include "workspace/file_tools.h"

namespace {
namespace fs = std::filesystem;
using tolvo::json::Value;

std::string codeLines(int count, int changed, bool after) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const bool edited = after && i == changed;
    text +=
        "    total_" + std::to_string(i) + " = scale(item_" + std::to_string(i) + ", " + (edited ? "4" : "3") + ");\n";
  }
  return text;
}

void BM_OneLineChangeArguments(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int changed = lines / 2;
  const fs::path dir = fs::temp_directory_path() / "tolvo-edit-arguments";
  fs::create_directories(dir);
  const std::string before = codeLines(lines, changed, false);
  const std::string after = codeLines(lines, changed, true);
  const std::string line = "item_" + std::to_string(changed) + ", 3);";

  const std::string editArguments = tolvo::json::toJson(Value::makeObject({
      {"new_text", Value::makeString("item_" + std::to_string(changed) + ", 4);")},
      {"old_text", Value::makeString(line)},
      {"path", Value::makeString("code.cpp")},
  }));
  // Carries the whole file, each newline escaped to two bytes in JSON, so it grows with the line
  // count, while the edit's arguments grow only with the digits of the line number.
  const std::string writeArguments = tolvo::json::toJson(Value::makeObject({
      {"content", Value::makeString(after)},
      {"path", Value::makeString("code.cpp")},
  }));

  tolvo::test::SilentHud hud;
  tolvo::turnState turn;
  tolvo::stopCheck stop{turn};
  tolvo::powershellDesktop desktop{stop};
  const tolvo::toolContext context{false, {}, stop, hud, desktop, turn, dir};
  const auto edit = tolvo::toolArgs::decode(editArguments).value();
  const auto write = tolvo::toolArgs::decode(writeArguments).value();
  const auto contents = [&] {
    std::ifstream in(dir / "code.cpp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // The temporary stream is flushed and closed when the statement ends, before write_file runs.
  // Starting from the old text makes the comparison with after prove that the tool wrote.
  std::ofstream(dir / "code.cpp", std::ios::binary) << before;
  if (!tolvo::writeFileTool(write, context).ok || contents() != after) state.SkipWithError("write_file failed");
  for (auto _ : state) {
    state.PauseTiming();
    // A successful edit removes its own old_text, so each iteration needs the unedited file back;
    // the clock is paused meanwhile.
    std::ofstream(dir / "code.cpp", std::ios::binary) << before;
    state.ResumeTiming();
    const auto result = tolvo::editFileTool(edit, context);
    if (!result.ok) state.SkipWithError(result.text.c_str());
  }
  if (contents() != after) state.SkipWithError("edit_file left other bytes than write_file");
  fs::remove_all(dir);
  state.counters["file_bytes"] = static_cast<double>(before.size());
  state.counters["edit_file_argument_bytes"] = static_cast<double>(editArguments.size());
  state.counters["write_file_argument_bytes"] = static_cast<double>(writeArguments.size());
  state.counters["write_over_edit"] =
      static_cast<double>(writeArguments.size()) / static_cast<double>(editArguments.size());
}
BENCHMARK(BM_OneLineChangeArguments)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
