#pragma once
// Standard output of the test process redirected for one scope: to a
// pseudo-terminal (a character device, as a console is) or to a regular file
// (as when output is redirected), so that code deciding on "is standard output
// a terminal" meets the real thing, and what it prints can be read back.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tolvo::test {

class StdoutCapture {
 public:
  enum class Target { Terminal, File };
  explicit StdoutCapture(Target target);
  // Puts standard output back; when the test failed, what was captured is
  // shown on standard error.
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written so far.
  std::string text();
  // Whether `needle` appears within `timeout` (output from other tasks may
  // arrive late).
  bool waitFor(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How often `needle` appears so far.
  int count(std::string_view needle);

 private:
  void readTerminal();
  // Reads what the terminal holds until it stays quiet for `quiet`. Called
  // with mu_ held.
  void drainTerminal(std::chrono::milliseconds quiet);

  Target target_;
  int savedStdout_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::filesystem::path file_;
  std::mutex mu_;
  std::string captured_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace tolvo::test
