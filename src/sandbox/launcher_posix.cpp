// The hidden mode: the program started again with the launcher's marker
// confines itself as the request says and becomes the command. A parent
// stays behind as the supervisor of the command's connections and passes
// the command's end on as its own. Whatever cannot be set up ends the
// launcher before the command starts: it never runs less confined than
// asked.
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/file_descriptor_posix.h"
#include "sandbox/confinement.h"
#include "sandbox/landlock_posix.h"
#include "sandbox/namespaces_posix.h"
#include "sandbox/overlay_view.h"
#include "sandbox/sandbox.h"
#include "sandbox/seccomp_posix.h"

extern char** environ;

namespace tolvo::sandbox {
namespace {

using platform::fileDescriptor;

// The exit status of a launcher that could not set the sandbox up.
constexpr int launcherFailed = 125;
// At most this many refused addresses are told; a command that tries more
// is still refused each time.
constexpr std::size_t maxReportedConnections = 16;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// No capability survives into the command, whoever runs it: none now, none
// that an exec as root would grant, none to pass on.
Status dropCapabilities() {
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && ::getuid() == 0)
      return fail(std::string("capability bounding set: ") + std::strerror(errno));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capset, &header, data) != 0) return fail(std::string("capabilities: ") + std::strerror(errno));
  return {};
}

// The child's side of the channel, one message each: an error, or the
// listener.
constexpr std::size_t maxChannelMessage = 4096;

void sendError(int channel, const Error& error) {
  const std::string message = ("E" + error.message).substr(0, maxChannelMessage);
  while (::send(channel, message.data(), message.size(), 0) < 0 && errno == EINTR) {
  }
}

void sendListener(int channel, int listener) {
  char tag = 'L';
  iovec part{&tag, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
  while (::sendmsg(channel, &message, 0) < 0 && errno == EINTR) {
  }
}

// Everything the child said before its exec closed the channel: an error,
// or (with a listener) nothing.
std::string receiveFromChild(int channel, fileDescriptor& listener) {
  std::string error;
  for (;;) {
    char buffer[maxChannelMessage];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return error;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
      listener.adopt(fd);
    }
    if (buffer[0] == 'E') error.assign(buffer + 1, static_cast<std::size_t>(got) - 1);
  }
}

// In the child: confine, then become the command. Returns only on failure.
Error confineAndExec(const confinementRequest& request, int channel) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail(std::string("no_new_privs: ") + std::strerror(errno));
  if (request.landlock) {
    landlockPlan plan{{request.workingDir}, request.hidden, !request.network && !request.namespaces};
    plan.writable.insert(plan.writable.end(), request.writable.begin(), request.writable.end());
    if (auto status = restrictWithLandlock(plan); !status) return status.error();
  }
  if (auto status = dropCapabilities(); !status) return status.error();
  if (request.seccomp) {
    auto listener = installSeccompFilter({!request.network, !request.network && !request.namespaces});
    if (!listener) return listener.error();
    if (listener->open()) sendListener(channel, listener->get());
  }
  if (::chdir(request.workingDir.c_str()) != 0)
    return fail("working directory " + request.workingDir + ": " + std::strerror(errno));
  std::vector<std::string> texts = request.command;
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  ::execve(argv[0], argv.data(), environ);
  return fail("could not start " + request.command.front() + ": " + std::strerror(errno));
}

// Ends this process the way the command ended.
[[noreturn]] void endLikeChild(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int sig = WTERMSIG(status);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), sig);
  ::_exit(128 + sig);
}

int launchConfined(const confinementRequest& request, int report) {
  const auto setupFailed = [&](const Error& error) {
    writeAll(report, "setup " + error.message + "\n");
    writeAll(STDERR_FILENO, "tolvo sandbox: " + error.message + "\n");
    return launcherFailed;
  };
  if (request.overlayUpper && !request.namespaces)
    return setupFailed(fail("the view of the project needs a mount namespace"));
  if (request.command.front().find('/') == std::string::npos)
    return setupFailed(fail("the command's program must be named by its path"));
  if (request.namespaces) {
    if (auto status = enterNamespaces(!request.network); !status) return setupFailed(status.error());
    // The view first: what is made read-only below is then the view's.
    if (request.overlayUpper)
      if (auto status = mountOverlayView(request.workingDir, overlayDirsFor(*request.overlayUpper)); !status)
        return setupFailed(status.error());
    if (auto status = makeReadOnly(request.workingDir, request.readOnly); !status) return setupFailed(status.error());
  } else if (!request.readOnly.empty()) {
    return setupFailed(fail("read-only paths need a mount namespace"));
  }

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return setupFailed(fail(std::string("channel: ") + std::strerror(errno)));
  fileDescriptor parentEnd(ends[0]);
  fileDescriptor childEnd(ends[1]);
  // In a view the command is the first process of a PID namespace of its
  // own: when it ends, or is killed, so is every process it started, and
  // nothing writes into the view once its changes are read.
  if (request.overlayUpper)
    if (auto status = startPidNamespace(); !status) return setupFailed(status.error());
  const pid_t child = ::fork();
  if (child < 0) return setupFailed(fail(std::string("fork: ") + std::strerror(errno)));
  if (child == 0) {
    parentEnd.reset();
    if (request.overlayUpper) endWithParent(childEnd.get());
    ::close(report);
    sendError(childEnd.get(), confineAndExec(request, childEnd.get()));
    ::_exit(launcherFailed);
  }
  childEnd.reset();
  fileDescriptor listener;
  const std::string error = receiveFromChild(parentEnd.get(), listener);
  parentEnd.reset();
  int status = 0;
  if (!error.empty()) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return setupFailed(fail(error));
  }
  if (listener.open()) {
    fileDescriptor childEnded(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    std::set<std::string> told;
    if (childEnded.open())
      superviseConnects(listener.get(), childEnded.get(), {request.namespaces && !request.network},
                        [&](const std::string& address) {
                          if (told.size() >= maxReportedConnections || !told.insert(address).second) return;
                          writeAll(report, "connect " + address + "\n");
                        });
    // From here a connection asked for by a process the command left
    // behind is refused by the kernel (ENOSYS), not let through.
    listener.reset();
  }
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  endLikeChild(status);
}

}  // namespace

bool isLauncherCommandLine(int argc, char** argv) { return argc >= 2 && argv[1] == launcherMarker; }

int runLauncher(int argc, char** argv) {
  const auto request = parseLauncherArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    writeAll(STDERR_FILENO, "tolvo sandbox: " + request.error().message + "\n");
    return launcherFailed;
  }
  fileDescriptor report(
      ::open(request->reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!report.open()) {
    writeAll(STDERR_FILENO, "tolvo sandbox: report " + request->reportPath + ": " + std::strerror(errno) + "\n");
    return launcherFailed;
  }
  return launchConfined(*request, report.get());
}

}  // namespace tolvo::sandbox
