// Throughput of the streaming Markdown renderer on a long, realistic reply
// arriving in small fragments (as a chat stream delivers it), colour on.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/markdown_renderer.h"
#include "terminal/output_sink.h"
#include "terminal/palette.h"
#include "util/utf8.h"

namespace {

class discardedOutput final : public tolvo::outputSink {
 public:
  void write(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

// One section of a typical answer: headings, prose with inline runs and
// links, bullets, a quote, a code block, some non-ASCII text.
const char* const section = R"(## Fixing the failing build

The linker error comes from **two definitions** of `parseConfig`: one in `config.cpp` and one left over in
`legacy/config_old.cpp`, which the glob in `CMakeLists.txt` still picks up. See the
[CMake documentation](https://cmake.org/cmake/help/latest/command/file.html) for how `GLOB_RECURSE` works.

### What changed

- Removed `legacy/config_old.cpp` and its header, which nothing includes any more.
- Renamed the helper to `readSettings` so the intent is clear in call sites.
* Added a test for the empty file case; it covers the café/naïve names too (UTF-8 paths).

> Note: the old file also defined `defaultPort`, now taken from `net/defaults.h`.

```cpp
Config parseConfig(std::string_view text) {
  Config config = defaultConfig();
  if (auto doc = readJson(text)) applyMembers(*doc, config);
  return config;
}
```

After the change, `ctest` passes (**148 tests**) and the binary is 3 % smaller. Next steps:

1. Run the full suite on Windows as well.
2. Consider dropping the `legacy/` folder entirely — it holds only dead code now.

)";

std::string longMarkdown(std::size_t size) {
  std::string text;
  while (text.size() < size) text += section;
  return text;
}

// Fragments of 3 to 24 bytes that never split a UTF-8 sequence, like the
// content pieces of a chat stream.
std::vector<std::string> fragments(const std::string& text) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> size(3, 24);
  std::vector<std::string> pieces;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.size(), pos + size(random));
    end = pos + tolvo::utf8::completePrefix(std::string_view(text).substr(pos, end - pos));
    pieces.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}

void BM_RenderStreamedReply(benchmark::State& state) {
  tolvo::setColourEnabled(true);
  const std::string reply = longMarkdown(1024 * 1024);
  const std::vector<std::string> pieces = fragments(reply);
  discardedOutput sink;
  tolvo::mdRenderer renderer(sink, 118);
  for (auto _ : state) {
    for (const auto& piece : pieces) renderer.write(piece);
    benchmark::DoNotOptimize(renderer.flush());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_RenderStreamedReply)->Unit(benchmark::kMillisecond);

}  // namespace
