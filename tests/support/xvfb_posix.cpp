/*
 * Runs Xvfb and its clients as child processes and collects what they report: the server's display
 * number comes through a pipe, a test window's events through a log file in a temporary directory.
 * Constructors start a child with spawn and destructors stop it with end. The server has to be
 * constructed first, because its display string goes into a client's environment before the fork.
 * Waiting for log lines means rereading the whole log at each poll.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/child.h"
#include "support/wait_until.h"
#include "test_programs.h"

extern char** environ;

namespace tolvo::test {
namespace {

using namespace std::chrono_literals;

// Starts `program` with `args`, standard streams on /dev/null and `keepOpen`
// (when not -1) as descriptor 3, with DISPLAY set when `display` is given;
// the child's pid, or -1. Everything the child needs is made before the
// fork: the test process has other threads.
int spawn(const std::string& program, const std::vector<std::string>& args, int keepOpen = -1,
          const std::string& display = "") {
  std::vector<std::string> environment;
  // An inherited DISPLAY is left out when a new one is given, since a lookup would stop at the
  // first of two entries. With an empty display the environment passes through unchanged.
  for (char** entry = environ; *entry; ++entry)
    if (display.empty() || std::string_view(*entry).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*entry);
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete; a later push_back could move the strings
  // and leave them dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  // The parent returns here, with -1 if the fork failed. The child then keeps to plain system
  // calls, as another thread may have held a lock, such as the allocator's, at the fork.
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  if (keepOpen >= 0) dup2(keepOpen, 3);
  execve(program.c_str(), argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stream flushing copied from
  // the parent.
  _exit(127);
}

void end(int pid) {
  // kill would take 0 as the caller's process group and -1 as every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

Xvfb::Xvfb(int width, int height) {
  const auto program = platform::findOnSearchPath("Xvfb");
  if (!program) {
    problem_ = "Xvfb is not installed (apt-get install xvfb)";
    return;
  }
  int ready[2];
  if (pipe(ready) != 0) {
    problem_ = "no pipe for Xvfb";
    return;
  }
  pid_ = spawn(program->string(),
               {"-displayfd", "3", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                "-nolisten", "tcp", "-noreset"},
               ready[1]);
  // With the parent's write end closed, a server that dies early shows up as end of file instead
  // of using up the 30 seconds.
  close(ready[1]);
  // The server writes its display number once it takes connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{ready[0], POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(ready[0]);
  // The line feed proves the number complete, as it may arrive in pieces. Without it display_
  // stays empty, so running() is false, yet the destructor still ends the child.
  if (number.find('\n') == std::string::npos) {
    problem_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() { end(pid_); }

XProgram::XProgram(const Xvfb& server, const std::string& program, const std::vector<std::string>& args)
    : pid_(spawn(program, args, -1, server.display())) {}

XProgram::~XProgram() { end(pid_); }

TestWindow::TestWindow(const Xvfb& server, const std::string& title, windowPlace place, bool pattern) {
  std::vector<std::string> args{(dir_.path() / "log").string(), title,
                                std::to_string(place.x),        std::to_string(place.y),
                                std::to_string(place.width),    std::to_string(place.height)};
  if (pattern) args.push_back("pattern");
  pid_ = spawn(X11_TEST_WINDOW_BINARY, args, -1, server.display());
}

// dir_ is destroyed after this body, so the child has ended before its log directory object goes.
TestWindow::~TestWindow() { end(pid_); }

bool TestWindow::waitReady(std::chrono::milliseconds limit) {
  const std::vector<std::string> ready = waitForLines("ready ", 1, limit);
  if (ready.empty()) return false;
  std::istringstream fields(ready[0].substr(6));
  fields >> place_.x >> place_.y >> place_.width >> place_.height;
  return true;
}

std::vector<std::string> TestWindow::lines() const {
  std::vector<std::string> lines;
  std::string log = readFile(dir_.path() / "log");
  // Cuts after the last line feed: "ready 1 2 3 4\nkey" keeps only the ready line, and a log
  // without a line feed becomes empty.
  log.erase(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);  // a line still being written
  std::istringstream whole(log);
  for (std::string line; std::getline(whole, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> TestWindow::waitForLines(const std::string& prefix, std::size_t count,
                                                  std::chrono::milliseconds limit) const {
  std::vector<std::string> found;
  // The result is ignored because found already holds the last poll's matches, be they enough or
  // not.
  waitUntil(
      [&] {
        found.clear();
        for (const std::string& line : lines())
          if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found.size() >= count;
      },
      limit);
  return found;
}

std::optional<long> logField(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return std::nullopt;
  // Skips the blank, the name and "="; base 0 lets "keysym=0x61" yield 97 and "state=4" yield 4.
  return std::strtol(line.c_str() + at + name.size() + 2, nullptr, 0);
}

std::string keyText(const std::string& line) {
  const std::size_t at = line.find(" text=");
  return at == std::string::npos ? "" : line.substr(at + 6);
}

}  // namespace tolvo::test
