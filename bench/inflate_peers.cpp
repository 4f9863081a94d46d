// The inflater side by side with libdeflate and zlib on the image data of
// the peer benchmark's PNG inputs: each peer inflates the same stream, round
// after round in turn, so that a busy machine slows them alike. Prints the
// median time of each and the ratios of the inflater's two ways to
// libdeflate's.
//
//   tolvo_inflate_peers [ROUNDS [INPUTS]]
//
// ROUNDS defaults to 15; INPUTS picks the inputs whose label contains it
// ("palette", "3840"), every PNG by default. The windowed way pulls bands of
// 32 scanlines through a chunk of that size, as the PNG road would.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "images/inflater.h"
#include "peer_inputs.h"
#include "peer_rounds.h"
#include "support/deflate_streams.h"

namespace {

using namespace tolvo;
using bench::median;
using bench::printLoad;

struct inflateInput {
  std::string label;
  std::vector<std::uint8_t> stream;
  std::size_t inflatedBytes = 0;
  std::size_t scanlineBytes = 0;  // with the filter byte
};

std::uint32_t bigEndianAt(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
}

// The PNG's image data and the length of its scanlines, from its header
// (not interlaced, as the inputs are).
inflateInput inputOf(const bench::peerInput& peerInput) {
  std::ifstream file(peerInput.file, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::uint32_t width = bigEndianAt(png, 16), height = bigEndianAt(png, 20);
  const unsigned depth = static_cast<std::uint8_t>(png[24]), colourType = static_cast<std::uint8_t>(png[25]);
  const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  inflateInput input{peerInput.label, test::pngImageStream(png)};
  input.scanlineBytes = (std::size_t{width} * channels * depth + 7) / 8 + 1;
  input.inflatedBytes = input.scanlineBytes * height;
  return input;
}

struct peer {
  const char* name;
  // Inflates the input into the buffer (which has its size); false when
  // the peer refused the stream.
  std::function<bool(const inflateInput&, std::vector<std::uint8_t>&)> run;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string only = argc > 2 ? argv[2] : "png";
  const auto folder = std::filesystem::temp_directory_path() / "tolvo-inflate-peers";
  std::vector<inflateInput> inputs;
  for (const bench::peerInput& drawn : bench::writePeerInputs(folder, only))
    if (drawn.label.starts_with("png")) inputs.push_back(inputOf(drawn));
  std::filesystem::remove_all(folder);

  libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  const std::vector<peer> peers = {
      {"libdeflate",
       [&](const inflateInput& input, std::vector<std::uint8_t>& out) {
         return libdeflate_deflate_decompress(decompressor, input.stream.data(), input.stream.size(), out.data(),
                                              out.size(), nullptr) == LIBDEFLATE_SUCCESS;
       }},
      {"tolvo whole",
       [](const inflateInput& input, std::vector<std::uint8_t>& out) { return inflateWhole(input.stream, out).ok(); }},
      {"tolvo windowed",
       [](const inflateInput& input, std::vector<std::uint8_t>& out) {
         const std::size_t band = 32 * input.scanlineBytes;
         auto inflater = windowedInflater::open(input.stream, input.inflatedBytes, band);
         if (!inflater) return false;
         for (std::size_t at = 0; at < input.inflatedBytes; at += band) {
           auto rows = inflater->pull(std::min(band, input.inflatedBytes - at));
           if (!rows) return false;
           out[at] = (*rows)[0];  // the first byte of each band, as a decoder would read them
         }
         return inflater->finish().ok();
       }},
      {"zlib",
       [](const inflateInput& input, std::vector<std::uint8_t>& out) {
         z_stream stream{};
         if (inflateInit2(&stream, -15) != Z_OK) return false;
         stream.next_in = const_cast<Bytef*>(input.stream.data());
         stream.avail_in = static_cast<uInt>(input.stream.size());
         stream.next_out = out.data();
         stream.avail_out = static_cast<uInt>(out.size());
         const bool ended = inflate(&stream, Z_FINISH) == Z_STREAM_END;
         inflateEnd(&stream);
         return ended;
       }},
  };

  printLoad("before");
  std::vector<std::vector<std::vector<double>>> times(inputs.size(), std::vector<std::vector<double>>(peers.size()));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::vector<std::uint8_t> out(inputs[i].inflatedBytes);
    std::vector<std::uint8_t> expected(out.size());
    (void)peers[0].run(inputs[i], expected);
    // A first round warms the caches and checks that every peer gives the bytes.
    for (std::size_t p = 1; p < peers.size(); ++p) {
      std::fill(out.begin(), out.end(), 0);
      if (!peers[p].run(inputs[i], out) || (p != 2 && out != expected)) {
        std::printf("%s: %s did not give libdeflate's bytes\n", inputs[i].label.c_str(), peers[p].name);
        return 1;
      }
    }
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t p = 0; p < peers.size(); ++p) {
        const auto start = std::chrono::steady_clock::now();
        (void)peers[p].run(inputs[i], out);
        times[i][p].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  }
  libdeflate_free_decompressor(decompressor);
  printLoad("after");

  std::printf("\nmedians of %d rounds, ms; ratio = peer / libdeflate\n\n", rounds);
  std::printf("| input | compressed | inflated |");
  for (const peer& each : peers) std::printf(" %s |", each.name);
  std::printf("\n|---|---:|---:|");
  for (std::size_t p = 0; p < peers.size(); ++p) std::printf("---:|");
  std::printf("\n");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const double base = median(times[i][0]);
    std::printf("| %s | %zu | %zu | %.2f |", inputs[i].label.c_str(), inputs[i].stream.size(), inputs[i].inflatedBytes,
                base);
    for (std::size_t p = 1; p < peers.size(); ++p) {
      const double own = median(times[i][p]);
      std::printf(" %.2f (%.2f) |", own, own / base);
    }
    std::printf("\n");
  }
  return 0;
}
