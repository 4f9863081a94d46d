#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/stdout_capture.h"
#include "support/temp_dir.h"

namespace tolvo::test {

namespace {
void closeOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
}  // namespace

StdoutCapture::StdoutCapture(Target target) : target_(target) {
  std::fflush(stdout);
  savedStdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  int capture = -1;
  if (target == Target::Terminal) {
    openpty(&master_, &slave_, nullptr, nullptr, nullptr);
    termios modes{};
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);  // bytes exactly as written: no "\r\n" for "\n"
    tcsetattr(slave_, TCSANOW, &modes);
    // Children started meanwhile must not keep the terminal open.
    closeOnExec(master_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    closeOnExec(slave_);
    capture = slave_;
    reader_ = std::thread([this] { readTerminal(); });
  } else {
    char name[] = "/tmp/tolvo-stdout-XXXXXX";
    capture = mkstemp(name);
    closeOnExec(capture);
    file_ = name;
  }
  dup2(capture, STDOUT_FILENO);
  if (target == Target::File) close(capture);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  dup2(savedStdout_, STDOUT_FILENO);
  close(savedStdout_);
  if (target_ == Target::Terminal) {
    stopping_ = true;
    reader_.join();
  }
  if (::testing::Test::HasFailure())
    std::fprintf(stderr, "--- captured standard output ---\n%s\n---\n", text().c_str());
  if (target_ == Target::Terminal) {
    close(slave_);
    close(master_);
  }
  if (!file_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
}

// Keeps the terminal's buffer from filling (a full one would block the
// writer) while nobody asks for the text.
void StdoutCapture::readTerminal() {
  while (!stopping_) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    std::lock_guard lock(mu_);
    drainTerminal(std::chrono::milliseconds(0));
  }
}

void StdoutCapture::drainTerminal(std::chrono::milliseconds quiet) {
  for (;;) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    captured_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string StdoutCapture::text() {
  if (target_ == Target::File) return readFile(file_);
  // The terminal hands written bytes to its reading side asynchronously:
  // what was written before this call has arrived once it has been quiet a
  // moment.
  std::lock_guard lock(mu_);
  drainTerminal(std::chrono::milliseconds(30));
  return captured_;
}

bool StdoutCapture::waitFor(std::string_view needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (text().find(needle) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int StdoutCapture::count(std::string_view needle) {
  const std::string all = text();
  int found = 0;
  for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++found;
  return found;
}

}  // namespace tolvo::test
