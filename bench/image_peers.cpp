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

// One run of `work`; an empty string when it went well, else the reason.
timing measure(const std::function<std::string()>& work, std::string& failure) {
  const auto wallStart = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  failure = work();
  const std::clock_t cpuEnd = std::clock();
  const auto wallEnd = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(wallEnd - wallStart).count(),
          1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC};
}

struct peer {
  std::string name;
  std::function<std::string(const bench::peerInput&)> run;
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
  peers.push_back({"tolvo", [](const bench::peerInput& input) -> std::string {
                     auto attachment = loadImageAttachmentCrop(input.file.string());
                     return attachment ? "" : attachment.error().message;
                   }});
#if TOLVO_BENCH_VIPS
  if (!bench::startVips(argv[0])) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  for (const int threads : {bench::vipsDefaultConcurrency(), 1}) {
    peers.push_back({"libvips " + std::to_string(threads) + "t", [threads](const bench::peerInput& input) {
                       auto url = bench::vipsDataURL(input.file, threads);
                       return url ? std::string() : url.error().message;
                     }});
  }
#else
  std::printf("built without libvips: the peer rows are skipped\n");
#endif

  // series[input][peer]; the first round warms caches and is not counted.
  std::vector<std::vector<series>> results(inputs.size(), std::vector<series>(peers.size()));
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      for (std::size_t p = 0; p < peers.size(); ++p) {
        std::string failure;
        const timing t = measure([&] { return peers[p].run(inputs[i]); }, failure);
        if (!failure.empty()) {
          std::fprintf(stderr, "%s on %s: %s\n", peers[p].name.c_str(), inputs[i].label.c_str(), failure.c_str());
          return 1;
        }
        if (round == 0) continue;
        results[i][p].wall.push_back(t.wallMs);
        results[i][p].cpu.push_back(t.cpuMs);
      }
    }
  }

  std::printf("medians of %d rounds, ms; ratio = tolvo / peer\n\n| input | KiB |", rounds);
  for (const peer& p : peers) std::printf(" %s wall | %s CPU |", p.name.c_str(), p.name.c_str());
  for (std::size_t p = 1; p < peers.size(); ++p)
    std::printf(" wall ratio vs %s | CPU ratio vs %s |", peers[p].name.c_str(), peers[p].name.c_str());
  std::printf("\n|---|---:|");
  for (std::size_t column = 0; column < 2 * (2 * peers.size() - 1); column += 2) std::printf("---:|---:|");
  std::printf("\n");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::printf("| %s | %zu |", inputs[i].label.c_str(), inputs[i].bytes / 1024);
    for (const series& s : results[i]) std::printf(" %.1f | %.1f |", median(s.wall), median(s.cpu));
    const series& own = results[i][0];
    for (std::size_t p = 1; p < peers.size(); ++p)
      std::printf(" %.2f | %.2f |", median(own.wall) / median(results[i][p].wall),
                  median(own.cpu) / median(results[i][p].cpu));
    std::printf("\n");
  }
  return 0;
}
