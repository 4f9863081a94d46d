#pragma once
// Seccomp for the launcher: the system calls a confined command is refused
// (other architectures' calls, ptrace, io_uring, new namespaces, kernel
// keys, sockets of other families), and a supervisor that sees each
// connection the command asks for, so that a refused one can be named.
#include <functional>
#include <string>

#include "platform/file_descriptor_posix.h"
#include "util/result.h"

namespace tolvo::sandbox {

// Whether this kernel and architecture have seccomp filters with user
// notification.
bool seccompAvailable();

struct seccompPlan {
  // Send every connect() to the supervisor (the network is closed).
  bool superviseConnects = false;
  // Internet sockets only for TCP, which Landlock closes (there is no
  // network namespace of the command's own to hold the rest).
  bool internetOnlyTcp = false;
};

// Installs the filter on the calling thread, for good (no_new_privs must
// be set). With superviseConnects, the listener for the supervisor.
Result<platform::fileDescriptor> installSeccompFilter(const seccompPlan& plan);

struct connectPolicy {
  // The command has a network namespace of its own: a connection to the
  // loopback may go ahead when the command itself listens on that port.
  bool privateNetwork = false;
};

// Answers the connections the listener reports until `endFd` becomes
// readable (the command ended). A refused one is passed to `refused` as
// its address ("127.0.0.1:8080"). Connections to Unix sockets go ahead:
// Landlock judges those.
void superviseConnects(int listener, int endFd, const connectPolicy& policy,
                       const std::function<void(const std::string& address)>& refused);

}  // namespace tolvo::sandbox
