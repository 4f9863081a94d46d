// The screenshot path side by side with libvips: the same files through every
// peer, run after run in turn, so that a busy machine slows them alike.
// Prints the median wall-clock and CPU time (all threads of the process) of
// each peer per input, and the ratios tolvo/peer.
//
//   tolvo_image_peers [ROUNDS [INPUTS]]
//
// ROUNDS defaults to 9; INPUTS picks the inputs whose label contains it
// ("png", "2560"), all by default. TOLVO_BENCH_VECTOR_LEVEL=avx2 (or sse2,
// portable) keeps tolvo's picture loops to that level, as on a processor
// without the wider units.
//
// The libvips peers are programs of their own beside this one: Debian's
// (tolvo_vips_peer_debian, built when libvips-dev is installed) and a current
// one (tolvo_vips_peer_current, built when bench/install-libvips.sh has
// fetched it). A missing one's rows are skipped, and the reason is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "images/attachment_loader.h"
#include "images/vector_level.h"
#include "peer_inputs.h"
#include "peer_rounds.h"
#if !defined(_WIN32)
#include "vips_process.h"
#endif

namespace {

using namespace tolvo;
using bench::median;
using bench::printLoad;

// What one run of a peer gave: the size of the image sent and its times, or
// why it failed.
struct outcome {
  pixelSize sent;
  double wallMs = 0;
  double cpuMs = 0;
  std::string failure;
};

outcome runTolvo(const bench::peerInput& input) {
  const auto wallStart = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  auto attachment = loadImageAttachmentCrop(input.file.string());
  const std::clock_t cpuEnd = std::clock();
  const auto wallEnd = std::chrono::steady_clock::now();
  if (!attachment) return {{}, 0, 0, attachment.error().message};
  return {{attachment->Width, attachment->Height},
          std::chrono::duration<double, std::milli>(wallEnd - wallStart).count(),
          1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC,
          ""};
}

struct peer {
  std::string name;
  std::function<outcome(const bench::peerInput&)> run;
};

struct series {
  std::vector<double> wall, cpu;
};

// The level TOLVO_BENCH_VECTOR_LEVEL names, the widest when unset.
vectorLevel benchVectorLevel() {
  const char* named = std::getenv("TOLVO_BENCH_VECTOR_LEVEL");
  const std::string name = named ? named : "";
  if (name == "portable") return vectorLevel::portable;
  if (name == "sse2") return vectorLevel::sse2;
  if (name == "avx2") return vectorLevel::avx2;
  return vectorLevel::avx512;
}

const char* vectorLevelLabel(vectorLevel level) {
  switch (level) {
    case vectorLevel::portable: return "portable";
    case vectorLevel::sse2: return "SSE2";
    case vectorLevel::avx2: return "AVX2";
    case vectorLevel::avx512: return "AVX-512";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  limitVectorLevel(benchVectorLevel());
  std::printf("tolvo's picture loops: %s\n", vectorLevelLabel(vectorLevelInUse()));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const auto inputs =
      bench::writePeerInputs(std::filesystem::temp_directory_path() / "tolvo-image-peers", argc > 2 ? argv[2] : "");
  if (inputs.empty()) {
    std::fprintf(stderr, "no input's label contains %s\n", argv[2]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::vector<peer> peers;
  peers.push_back({"tolvo", runTolvo});
#if !defined(_WIN32)
  const std::filesystem::path here = std::filesystem::absolute(argv[0]).parent_path();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::shared_ptr<bench::vipsProcess>> processes;
  for (const auto& [build, program, missing] :
       {std::tuple{"Debian", "tolvo_vips_peer_debian", "Debian's libvips-dev was not found when configuring"},
        std::tuple{"current", "tolvo_vips_peer_current",
                   "no current libvips was found when configuring: run bench/install-libvips.sh, then configure "
                   "again"}}) {
    auto started = bench::vipsProcess::start(here / program);
    if (!started) {
      std::printf("libvips (%s) rows skipped: %s (%s)\n", build, missing, started.error().message.c_str());
      continue;
    }
    std::shared_ptr<bench::vipsProcess> process = std::move(*started);
    processes.push_back(process);
    for (const int threads : {cores, 1}) {
      peers.push_back({"libvips " + process->version() + " (" + build + ") " + std::to_string(threads) + "t",
                       [process, threads](const bench::peerInput& input) -> outcome {
                         auto run = process->run(input.file, threads);
                         if (!run) return {{}, 0, 0, run.error().message};
                         return {run->sent, run->wallMs, run->cpuMs, ""};
                       }});
    }
  }
#else
  std::printf("libvips rows skipped: the libvips peers run on POSIX systems only\n");
#endif

  printLoad("before");
  // series[input][peer]; the first round warms caches and is not counted.
  std::vector<std::vector<series>> results(inputs.size(), std::vector<series>(peers.size()));
  std::vector<std::vector<pixelSize>> sent(inputs.size(), std::vector<pixelSize>(peers.size()));
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      for (std::size_t p = 0; p < peers.size(); ++p) {
        const outcome result = peers[p].run(inputs[i]);
        if (!result.failure.empty()) {
          std::fprintf(stderr, "%s on %s: %s\n", peers[p].name.c_str(), inputs[i].label.c_str(),
                       result.failure.c_str());
          return 1;
        }
        sent[i][p] = result.sent;
        if (round == 0) continue;
        results[i][p].wall.push_back(result.wallMs);
        results[i][p].cpu.push_back(result.cpuMs);
      }
    }
  }
  printLoad("after");

  std::printf("\nmedians of %d rounds, ms; ratio = tolvo / peer\n\n", rounds);
  std::printf("| input | KiB | peer | sent | wall | CPU | wall ratio | CPU ratio |\n");
  std::printf("|---|---:|---|---|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const series& own = results[i][0];
    for (std::size_t p = 0; p < peers.size(); ++p) {
      const series& s = results[i][p];
      std::printf("| %s | %zu | %s | %dx%d | %.1f | %.1f |", inputs[i].label.c_str(), inputs[i].bytes / 1024,
                  peers[p].name.c_str(), sent[i][p].width, sent[i][p].height, median(s.wall), median(s.cpu));
      if (p == 0) std::printf(" | |\n");
      else std::printf(" %.2f | %.2f |\n", median(own.wall) / median(s.wall), median(own.cpu) / median(s.cpu));
    }
  }
  return 0;
}
