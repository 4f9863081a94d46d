// The screenshot path: a PNG file of a desktop turned into the JPEG data URL
// the model gets. Each stage alone, then the whole load as the program runs
// it (decoding and scaling overlap there), for three common screen sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "images/attachment_loader.h"
#include "images/catmull_rom.h"
#include "images/fit.h"
#include "images/image_decoder.h"
#include "images/jpeg_encoder.h"
#include "support/image_fixtures.h"
#include "util/base64.h"

namespace {

using namespace tolvo;

// The same picture twice: the bytes in memory feed the single stages, the file on disk feeds the
// whole load.
struct screenFixture {
  std::string png;
  std::filesystem::path file;
};

// One screenshot-like PNG per size, written once to the temporary directory.
const screenFixture& fixture(int width, int height) {
  // Keyed by width and height and kept until the process ends. A std::map does not move its
  // elements when it grows, so references returned earlier stay valid as further sizes are added.
  static std::map<std::pair<int, int>, screenFixture> made;
  auto [it, inserted] = made.try_emplace({width, height});
  if (inserted) {
    it->second.png = test::encodePng(test::screenshotLike(width, height), {.alpha = true});
    it->second.file = std::filesystem::temp_directory_path() /
                      ("tolvo-bench-screen-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    // The temporary stream closes here, so the file is complete before a benchmark opens it by
    // path.
    std::ofstream(it->second.file, std::ios::binary) << it->second.png;
  }
  return it->second;
}

// A view without a copy: the string must outlive the span and stay unchanged while a decoder reads
// from it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Decodes the full picture in one call, with no scaling alongside, so a stage can be timed alone
// or given its input.
rgbaImage decodeWhole(const std::string& png) {
  auto decoder = openImageDecoder(bytesOf(png));
  const pixelSize size = (*decoder)->size();
  auto picture = decodeRegion(**decoder, {0, 0, size.width, size.height});
  if (!picture) std::abort();
  // The move hands over the pixels; returning *picture plainly would copy them, as it is not a
  // local variable's name.
  return std::move(*picture);
}

// Starts from the PNG in memory, so no disk read is timed, but opening the decoder and creating
// and freeing the picture are.
void BM_DecodePng(benchmark::State& state) {
  const auto& screen = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(decodeWhole(screen.png).data());
  state.counters["png_KiB"] = static_cast<double>(screen.png.size()) / 1024;
}

// Decoding and working out the target size happen before the loop, which leaves only the
// resampling in the time.
void BM_Fit(benchmark::State& state) {
  const auto& screen = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const rgbaImage canvas = decodeWhole(screen.png);
  const pixelSize target = fittedSize({canvas.width(), canvas.height()}, maxImageEdge);
  for (auto _ : state) benchmark::DoNotOptimize(resampleCatmullRom(canvas.view(), target).data());
}

void BM_EncodeJpeg(benchmark::State& state) {
  const auto& screen = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Decoded and scaled once, so the loop times the encoder on the picture size the model would
  // get.
  const rgbaImage fitted = fitImage(decodeWhole(screen.png), maxImageEdge);
  std::size_t size = 0;
  for (auto _ : state) {
    auto encoded = encodeJpeg(fitted.view(), attachmentJpegQuality);
    size = encoded->size();
    benchmark::DoNotOptimize(encoded->bytes().data());
  }
  state.counters["jpeg_KiB"] = static_cast<double>(size) / 1024;
}

void BM_Base64(benchmark::State& state) {
  const auto& screen = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const rgbaImage fitted = fitImage(decodeWhole(screen.png), maxImageEdge);
  const auto encoded = encodeJpeg(fitted.view(), attachmentJpegQuality);
  std::string url;
  for (auto _ : state) {
    // Clearing keeps the string's capacity in practice, so after the first iteration the time is
    // that of encoding and not of growing the buffer.
    url.clear();
    appendBase64(url, encoded->bytes());
    benchmark::DoNotOptimize(url.data());
  }
}

void BM_WholeAttachment(benchmark::State& state) {
  const auto& screen = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = screen.file.string();
  for (auto _ : state) {
    auto attachment = loadImageAttachmentCrop(path);
    if (!attachment) {
      state.SkipWithError(attachment.error().message.c_str());
      // SkipWithError only marks the run as failed and does not leave the loop; without the break
      // the missing attachment would be dereferenced below.
      break;
    }
    benchmark::DoNotOptimize(attachment->DataURL.data());
  }
}

// Args are width, then height, read back as range(0) and range(1). Each size runs 15 times and
// only the aggregates are reported, by wall-clock time, which shows the gain of overlapping tasks.
void screens(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({2560, 1440})->Args({3840, 2160});
  b->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();
}

// The whole load again, with the CPU time of both tasks counted: on a busy
// machine the wall-clock time above includes waiting for a core.
void screensWithProcessTime(benchmark::internal::Benchmark* b) {
  screens(b);
  b->MeasureProcessCPUTime();
}

BENCHMARK(BM_DecodePng)->Apply(screens);
BENCHMARK(BM_Fit)->Apply(screens);
BENCHMARK(BM_EncodeJpeg)->Apply(screens);
BENCHMARK(BM_Base64)->Apply(screens);
BENCHMARK(BM_WholeAttachment)->Apply(screens);
// Registers the same function a second time; the name of its own keeps the two sets of results
// apart in the report.
BENCHMARK(BM_WholeAttachment)->Name("BM_WholeAttachmentBothCores")->Apply(screensWithProcessTime);

}  // namespace
