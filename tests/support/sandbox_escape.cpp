// Tries one way out of the command sandbox from inside it and says whether
// the kernel let it through: "refused: <reason>" with status 0, or
// "allowed" with status 1. The sandbox's security tests run it confined.
#include <arpa/inet.h>
#include <linux/io_uring.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the process's threads with ptrace, which the
// sandbox refuses: in a sanitized build it would fail every run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

int verdict(long result, int error) {
  if (result < 0) {
    std::printf("refused: %s\n", std::strerror(error));
    return 0;
  }
  std::printf("allowed\n");
  return 1;
}

// getpid through the 32-bit entry point (number 20 there).
long thirtyTwoBitGetpid() {
#if defined(__x86_64__)
  long result = 20;
  asm volatile("int $0x80" : "+a"(result) : : "memory");
  return result;
#else
  return -ENOSYS;
#endif
}

long x32Getpid() {
#if defined(__x86_64__)
  return ::syscall(0x40000000 | SYS_getpid);
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view way = argv[1];
  if (way == "int80") {
    const long result = thirtyTwoBitGetpid();
    return verdict(result < 0 ? -1 : result, static_cast<int>(-result));
  }
  if (way == "x32") {
    const long result = x32Getpid();
    return verdict(result, errno);
  }
  if (way == "io_uring") {
    io_uring_params params{};
    const long result = ::syscall(SYS_io_uring_setup, 4, &params);
    return verdict(result, errno);
  }
  if (way == "ptrace-parent") {
    const long result = ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr);
    return verdict(result, errno);
  }
  if (way == "unshare-user") {
    const long result = ::unshare(CLONE_NEWUSER);
    return verdict(result, errno);
  }
  if (way == "clone-user") {
    const long result = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (result == 0) ::_exit(0);
    if (result > 0) ::waitpid(static_cast<pid_t>(result), nullptr, 0);
    return verdict(result, errno);
  }
  if (way == "connect" && argc == 3) {  // to 127.0.0.1:PORT
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const long result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return verdict(result, errno);
  }
  if (way == "own-server") {  // listens on 127.0.0.1 and connects to itself
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return verdict(-1, errno);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const long result = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return verdict(result, errno);
  }
  if (way == "signal-parent") {
    const long result = ::kill(::getppid(), 0);
    return verdict(result, errno);
  }
  return 2;
}
