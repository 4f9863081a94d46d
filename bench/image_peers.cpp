// The screenshot path side by side with libvips: the same files through both
// peers, run after run in turn, so that a busy machine slows both alike.
// Prints the median wall-clock and CPU time (all threads of the process) of
// each peer per input, and the ratios tolvo/libvips.
//
//   tolvo_image_peers [ROUNDS]     (default 9)
//
// Built without libvips, it measures tolvo alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "images/attachment_loader.h"
#include "peer_inputs.h"
#if TOLVO_BENCH_VIPS
#include "vips_peer.h"
#endif

namespace {

using namespace tolvo;

struct timing {
  double wallMs = 0;
  double cpuMs = 0;
};

// What one run of a peer gave: the size of the image sent, or why it failed.
struct outcome {
  pixelSize sent;
  std::string failure;
};

timing measure(const std::function<outcome()>& work, outcome& result) {
  const auto wallStart = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  result = work();
  const std::clock_t cpuEnd = std::clock();
  const auto wallEnd = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(wallEnd - wallStart).count(),
          1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC};
}

struct peer {
  std::string name;
  std::function<outcome(const bench::peerInput&)> run;
};

struct series {
  std::vector<double> wall, cpu;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const auto inputs = bench::writePeerInputs(std::filesystem::temp_directory_path() / "tolvo-image-peers");

  std::vector<peer> peers;
  peers.push_back({"tolvo", [](const bench::peerInput& input) -> outcome {
                     auto attachment = loadImageAttachmentCrop(input.file.string());
                     if (!attachment) return {{}, attachment.error().message};
                     return {{attachment->Width, attachment->Height}, ""};
                   }});
#if TOLVO_BENCH_VIPS
  if (!bench::startVips(argv[0])) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  for (const int threads : {bench::vipsDefaultConcurrency(), 1}) {
    peers.push_back({"libvips " + std::to_string(threads) + "t", [threads](const bench::peerInput& input) -> outcome {
                       auto url = bench::vipsDataURL(input.file, threads);
                       if (!url) return {{}, url.error().message};
                       return {url->size, ""};
                     }});
  }
#else
  std::printf("built without libvips: the peer rows are skipped\n");
#endif

  // series[input][peer]; the first round warms caches and is not counted.
  std::vector<std::vector<series>> results(inputs.size(), std::vector<series>(peers.size()));
  std::vector<std::vector<pixelSize>> sent(inputs.size(), std::vector<pixelSize>(peers.size()));
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      for (std::size_t p = 0; p < peers.size(); ++p) {
        outcome result;
        const timing t = measure([&] { return peers[p].run(inputs[i]); }, result);
        if (!result.failure.empty()) {
          std::fprintf(stderr, "%s on %s: %s\n", peers[p].name.c_str(), inputs[i].label.c_str(),
                       result.failure.c_str());
          return 1;
        }
        sent[i][p] = result.sent;
        if (round == 0) continue;
        results[i][p].wall.push_back(t.wallMs);
        results[i][p].cpu.push_back(t.cpuMs);
      }
    }
  }

  std::printf("medians of %d rounds, ms; ratio = tolvo / peer\n\n| input | KiB | sent |", rounds);
  for (const peer& p : peers) std::printf(" %s wall | %s CPU |", p.name.c_str(), p.name.c_str());
  for (std::size_t p = 1; p < peers.size(); ++p)
    std::printf(" wall ratio vs %s | CPU ratio vs %s |", peers[p].name.c_str(), peers[p].name.c_str());
  std::printf("\n|---|---:|---|");
  for (std::size_t column = 0; column < 2 * (2 * peers.size() - 1); column += 2) std::printf("---:|---:|");
  std::printf("\n");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The size each peer sent: the same work gives the same size.
    std::string sizes;
    for (const pixelSize& size : sent[i])
      sizes += (sizes.empty() ? "" : " / ") + std::to_string(size.width) + "x" + std::to_string(size.height);
    std::printf("| %s | %zu | %s |", inputs[i].label.c_str(), inputs[i].bytes / 1024, sizes.c_str());
    for (const series& s : results[i]) std::printf(" %.1f | %.1f |", median(s.wall), median(s.cpu));
    const series& own = results[i][0];
    for (std::size_t p = 1; p < peers.size(); ++p)
      std::printf(" %.2f | %.2f |", median(own.wall) / median(results[i][p].wall),
                  median(own.cpu) / median(results[i][p].cpu));
    std::printf("\n");
  }
  return 0;
}
