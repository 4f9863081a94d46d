#pragma once
// A private X server for one test: Xvfb on a display number it picks itself
// (-displayfd, so concurrent tests never collide), and test windows on it
// (the x11_test_window helper) whose logs the tests read. POSIX only.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvo::test {

class Xvfb {
 public:
  // Starts a server with one screen of width × height at 24 bits; check
  // `running()`, and skip with `problem()` when it is not.
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  // Why the server is not running ("Xvfb is not installed …").
  const std::string& problem() const { return problem_; }
  // ":<n>", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
  std::string problem_;
};

// A program of the tests' own choosing on a server (a window manager, say),
// ended with the object.
class XProgram {
 public:
  XProgram(const Xvfb& server, const std::string& program, const std::vector<std::string>& args);
  ~XProgram();
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;

 private:
  int pid_ = -1;
};

struct windowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// One x11_test_window on a server, ended with the object.
class TestWindow {
 public:
  TestWindow(const Xvfb& server, const std::string& title, windowPlace place, bool pattern = false);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // Waits until the window is mapped and drawn; false after the limit.
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Where the window landed on the screen (from its "ready" line).
  const windowPlace& place() const { return place_; }

  // The log's lines so far.
  std::vector<std::string> lines() const;
  // Waits until at least `count` lines start with `prefix`; returns them
  // (fewer after the limit).
  std::vector<std::string> waitForLines(const std::string& prefix, std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  TempDir dir_;
  int pid_ = -1;
  windowPlace place_;
};

// The number after "<name>=" in a log line; none when absent.
std::optional<long> logField(const std::string& line, const std::string& name);
// The text after "text=" of a key line.
std::string keyText(const std::string& line);

}  // namespace tolvo::test
