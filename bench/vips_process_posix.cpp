/*
 * Runs the peer program as a child process joined to this one by two pipes, one for requests and
 * one for answers. Starting it reads the greeting line and keeps the version; after that each run
 * writes one line and blocks until one line comes back, so requests and answers pair up only by
 * their order.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <sstream>

#include "vips_process.h"

extern char** environ;

namespace tolvo::bench {

Result<std::unique_ptr<vipsProcess>> vipsProcess::start(const std::filesystem::path& program) {
  if (!std::filesystem::exists(program)) return fail(program.string() + " was not built");
  // Close-on-exec, so that a peer started later does not hold this one's
  // input open: the end of its input is what ends it.
  std::array<int, 2> toChild{}, fromChild{};
  if (pipe2(toChild.data(), O_CLOEXEC) != 0) return fail("pipe: " + std::string(std::strerror(errno)));
  if (pipe2(fromChild.data(), O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return fail("pipe: " + std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Copies made by dup2 do not carry close-on-exec, so these two ends survive in the peer as its
  // standard streams while the original descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  const std::string path = program.string();
  char* args[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the peer's ends: while it held the write end of the answers, a dead peer
  // would never show up as end of file.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return fail(path + ": " + std::strerror(spawned));
  }
  // From here the object owns the process and both streams, so the early returns below close and
  // reap through the destructor.
  std::unique_ptr<vipsProcess> peer(new vipsProcess(pid, fdopen(toChild[1], "w"), fdopen(fromChild[0], "r")));
  auto greeting = peer->readLine();
  if (!greeting) return greeting.error();
  static constexpr std::string_view prefix = "libvips ";
  // Only a match at position 0 counts, so "error libvips did not start" comes back as the
  // failure's message.
  if (greeting->rfind(prefix, 0) != 0) return fail(path + ": " + *greeting);
  peer->version_ = greeting->substr(prefix.size());
  return peer;
}

vipsProcess::~vipsProcess() {
  std::fclose(requests_);  // the end of its input ends the peer
  std::fclose(answers_);
  // Reaps the child; waiting before the input is closed would block forever on a peer still
  // reading requests.
  waitpid(pid_, nullptr, 0);
}

Result<std::string> vipsProcess::readLine() {
  std::string line;
  for (int c; (c = std::fgetc(answers_)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  if (line.empty()) return fail("the libvips peer ended");
  return line;
}

Result<vipsRun> vipsProcess::run(const std::filesystem::path& file, int threads) {
  std::fprintf(requests_, "%d\t%s\n", threads, file.c_str());
  // Without the flush the line could stay in the stdio buffer, with both processes waiting on each
  // other.
  std::fflush(requests_);
  auto answer = readLine();
  if (!answer) return answer.error();
  std::istringstream fields(*answer);
  std::string status;
  vipsRun result;
  fields >> status >> result.sent.width >> result.sent.height >> result.wallMs >> result.cpuMs;
  // A missing or malformed number puts the stream in a failed state, so a short "ok" line is
  // refused as well.
  if (status != "ok" || !fields) return fail(*answer);
  return result;
}

}  // namespace tolvo::bench
