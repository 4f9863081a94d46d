// GIF decoding alone: the program's decoder against giflib (the tests'
// reference, composited the same way) on the image peer benchmark's GIF
// screenshots, the first frame to premultiplied RGBA; then the whole
// attachment path on them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>

#include "images/attachment_loader.h"
#include "images/image_decoder.h"
#include "images/row_sink.h"
#include "peer_inputs.h"
#include "support/giflib_first_frame.h"

namespace {

using namespace tolvo;

struct gifScreen {
  std::filesystem::path file;
  std::string bytes;
};

// The peer benchmark's GIF of this size, written and read once.
const gifScreen& screenGif(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, gifScreen> made;
  auto [it, inserted] = made.try_emplace({state.range(0), state.range(1)});
  if (inserted) {
    const std::string label = "gif " + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
    const auto inputs = bench::writePeerInputs(std::filesystem::temp_directory_path() / "tolvo-gif-bench", label);
    it->second.file = inputs.at(0).file;
    std::ifstream file(it->second.file, std::ios::binary);
    it->second.bytes.assign(std::istreambuf_iterator<char>(file), {});
  }
  return it->second;
}

std::span<const std::uint8_t> gifBytes(const benchmark::State& state) {
  const std::string& gif = screenGif(state).bytes;
  return {reinterpret_cast<const std::uint8_t*>(gif.data()), gif.size()};
}

// The rows taken one at a time, as the attachment path takes them (here on
// the decoding task), so that the time is the decoder's and not the first
// touch of a whole picture's memory.
void BM_DecodeGif(benchmark::State& state) {
  const auto file = gifBytes(state);
  for (auto _ : state) {
    auto decoder = openImageDecoder(file);
    if (!decoder) std::abort();
    const pixelSize size = (*decoder)->size();
    if (!decodeRows(
            **decoder, {0, 0, size.width, size.height},
            [](const std::uint8_t* rgba) { benchmark::DoNotOptimize(rgba); }, false))
      std::abort();
  }
  state.counters["gif_KiB"] = static_cast<double>(file.size()) / 1024;
}

// The same into a picture of its own, as the giflib reference fills one.
void BM_DecodeGifWhole(benchmark::State& state) {
  const auto file = gifBytes(state);
  for (auto _ : state) {
    auto decoder = openImageDecoder(file);
    if (!decoder) std::abort();
    const pixelSize size = (*decoder)->size();
    auto picture = decodeRegion(**decoder, {0, 0, size.width, size.height});
    if (!picture) std::abort();
    benchmark::DoNotOptimize(picture->data());
  }
}

void BM_DecodeGifWithGiflib(benchmark::State& state) {
  const auto file = gifBytes(state);
  for (auto _ : state) {
    auto canvas = test::giflibFirstFrame(file);
    if (!canvas) std::abort();
    benchmark::DoNotOptimize(canvas->data());
  }
}

// The whole attachment path on the same file, decoding and scaling overlapped.
void BM_GifAttachment(benchmark::State& state) {
  const std::string path = screenGif(state).file.string();
  for (auto _ : state) {
    auto attachment = loadImageAttachmentCrop(path);
    if (!attachment) std::abort();
    benchmark::DoNotOptimize(attachment->DataURL.data());
  }
}

void gifScreens(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({2560, 1440})->Args({3840, 2160});
  b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_DecodeGif)->Apply(gifScreens);
BENCHMARK(BM_DecodeGifWhole)->Apply(gifScreens);
BENCHMARK(BM_DecodeGifWithGiflib)->Apply(gifScreens);
BENCHMARK(BM_GifAttachment)->Apply(gifScreens)->MeasureProcessCPUTime();
