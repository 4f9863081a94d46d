// One libvips build as a peer of the image benchmark, in a process of its
// own: two builds of the library cannot share a process (they export the same
// names), and each is measured where it runs, so the pipe costs nothing.
//
// Prints "libvips VERSION" once, then answers each request line
// "THREADS<TAB>FILE" with "ok WIDTH HEIGHT WALL_MS CPU_MS" (the CPU time of
// all the process's threads) or "error MESSAGE", until standard input ends.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "vips_peer.h"

int main(int, char** argv) {
  using namespace tolvo;
  if (!bench::startVips(argv[0])) {
    std::printf("error libvips did not start\n");
    return 1;
  }
  std::printf("libvips %s\n", bench::vipsVersion().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::printf("error request without a tab\n");
    } else {
      const int threads = std::stoi(line.substr(0, tab));
      const auto wallStart = std::chrono::steady_clock::now();
      const std::clock_t cpuStart = std::clock();
      auto url = bench::vipsDataURL(line.substr(tab + 1), threads);
      const std::clock_t cpuEnd = std::clock();
      const auto wallEnd = std::chrono::steady_clock::now();
      if (url)
        std::printf("ok %d %d %.3f %.3f\n", url->size.width, url->size.height,
                    std::chrono::duration<double, std::milli>(wallEnd - wallStart).count(),
                    1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC);
      else std::printf("error %s\n", url.error().message.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
