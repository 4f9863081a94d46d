#pragma once
// A libvips peer of the image benchmark running in its own process
// (tolvo_vips_peer_*, see vips_peer_server.cpp).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "images/rgba_image.h"
#include "util/result.h"

namespace tolvo::bench {

// What one request gave, measured inside the peer's process.
struct vipsRun {
  pixelSize sent;
  double wallMs = 0;
  double cpuMs = 0;
};

class vipsProcess {
 public:
  // Starts the peer program; fails when it is missing or does not start.
  static Result<std::unique_ptr<vipsProcess>> start(const std::filesystem::path& program);
  ~vipsProcess();
  vipsProcess(const vipsProcess&) = delete;
  vipsProcess& operator=(const vipsProcess&) = delete;

  // The library's version, as the peer reported it.
  const std::string& version() const { return version_; }
  // Turns `file` into an attachment with `threads` workers.
  Result<vipsRun> run(const std::filesystem::path& file, int threads);

 private:
  vipsProcess(int pid, std::FILE* requests, std::FILE* answers) : pid_(pid), requests_(requests), answers_(answers) {}
  Result<std::string> readLine();

  int pid_;
  std::FILE* requests_;
  std::FILE* answers_;
  std::string version_;
};

}  // namespace tolvo::bench
