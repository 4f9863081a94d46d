/*
 * Builds a seccomp filter as classic BPF, installs it on the calling thread, and answers the
 * connect calls it hands over. buildFilter writes the rules with symbolic labels, and
 * filterProgram turns these into jump distances. When connects are supervised,
 * installSeccompFilter returns the listener descriptor that superviseConnects then polls. That
 * loop reads each caller's address from its memory, lets the call go on or fails it with an error,
 * and reports the refused ones. A supervised connect blocks until it is answered, so the loop must
 * run while such callers exist.
 */
#include "sandbox/seccomp_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace tolvo::sandbox {
namespace {

using platform::fileDescriptor;

#if defined(__x86_64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_X86_64;
constexpr bool hasNativeArch = true;
#elif defined(__aarch64__)
constexpr std::uint32_t nativeArch = AUDIT_ARCH_AARCH64;
constexpr bool hasNativeArch = true;
#else
// The zero is a placeholder so that the file compiles; hasNativeArch stops both public entry
// points before a filter is built with it.
constexpr std::uint32_t nativeArch = 0;
constexpr bool hasNativeArch = false;
#endif

// The x32 calls share the architecture number of x86-64 and set this bit.
constexpr std::uint32_t x32Bit = 0x40000000;

constexpr std::uint32_t namespaceFlags = CLONE_NEWNS | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWCGROUP | 0x00000080 /* CLONE_NEWTIME */;

// The filter loads 32 bits at a time while arguments are 64 bits wide; on a little-endian machine
// the low half comes first. The arguments start at byte 16, so argLow(1) is 16 + 8 = 24.
constexpr std::uint32_t argLow(int index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * index);
}

// A small assembler for the filter: jumps name labels, resolved at the end.
class filterProgram {
 public:
  void load(std::uint32_t offset) { emit(BPF_LD | BPF_W | BPF_ABS, offset); }
  void andWith(std::uint32_t mask) { emit(BPF_ALU | BPF_AND | BPF_K, mask); }
  void ret(std::uint32_t action) { emit(BPF_RET | BPF_K, action); }
  // if (A == k) goto ifTrue, else fall through (or goto ifFalse).
  void jumpIfEqual(std::uint32_t k, const std::string& ifTrue, const std::string& ifFalse = "") {
    jump(BPF_JMP | BPF_JEQ | BPF_K, k, ifTrue, ifFalse);
  }
  void jumpIfAtLeast(std::uint32_t k, const std::string& ifTrue) { jump(BPF_JMP | BPF_JGE | BPF_K, k, ifTrue, ""); }
  void jumpIfAnyBit(std::uint32_t k, const std::string& ifTrue) { jump(BPF_JMP | BPF_JSET | BPF_K, k, ifTrue, ""); }
  // A label stands for the next instruction emitted, and may be named by jumps before it is
  // placed.
  void label(const std::string& name) { labels_.push_back({name, code_.size()}); }

  // The program, or nothing when a jump is too far or names no label.
  std::vector<sock_filter> resolved() const {
    std::vector<sock_filter> program = code_;
    for (const auto& [at, target, isTrue] : jumps_) {
      std::size_t where = 0;
      bool found = false;
      for (const auto& [name, position] : labels_)
        if (name == target) where = position, found = true;
      // Classic BPF jumps only forward, by a distance counted from the next instruction and held
      // in 8 bits. The architecture check sits at 1 and "native" at 3, so its distance is 3 - 1 -
      // 1 = 1.
      if (!found || where <= at || where - at - 1 > 255) return {};
      (isTrue ? program[at].jt : program[at].jf) = static_cast<std::uint8_t>(where - at - 1);
    }
    return program;
  }

 private:
  struct pendingJump {
    std::size_t at;
    std::string target;
    bool isTrue;
  };
  struct namedLabel {
    std::string name;
    std::size_t position;
  };

  void emit(std::uint16_t code, std::uint32_t k) { code_.push_back(sock_filter{code, 0, 0, k}); }
  void jump(std::uint16_t code, std::uint32_t k, const std::string& ifTrue, const std::string& ifFalse) {
    emit(code, k);
    jumps_.push_back({code_.size() - 1, ifTrue, true});
    // With no ifFalse, jf stays 0, which means the next instruction.
    if (!ifFalse.empty()) jumps_.push_back({code_.size() - 1, ifFalse, false});
  }

  std::vector<sock_filter> code_;
  std::vector<pendingJump> jumps_;
  std::vector<namedLabel> labels_;
};

constexpr std::uint32_t errnoAction(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
}

std::vector<sock_filter> buildFilter(const seccompPlan& plan) {
  filterProgram p;
  // The architecture comes first because call numbers mean different calls on different
  // architectures.
  p.load(offsetof(seccomp_data, arch));
  p.jumpIfEqual(nativeArch, "native");
  p.ret(errnoAction(ENOSYS));  // another architecture's calls: 32-bit ones on a 64-bit kernel
  p.label("native");
  p.load(offsetof(seccomp_data, nr));
  // This must precede the number comparisons: an x32 number carries the extra bit, would equal
  // none of them, and would reach the final allow.
  p.jumpIfAtLeast(x32Bit, "enosys");

  // Calls refused outright.
  for (const long nr : {
           SYS_ptrace,
           SYS_process_vm_readv,
           SYS_process_vm_writev,
           SYS_io_uring_setup,
           SYS_io_uring_enter,
           SYS_io_uring_register,
           SYS_setns,
           SYS_keyctl,
           SYS_add_key,
           SYS_request_key,
           SYS_bpf,
           SYS_perf_event_open,
           SYS_userfaultfd,
       })
    p.jumpIfEqual(static_cast<std::uint32_t>(nr), "eperm");
  // clone3 hides its flags in memory the filter cannot read; the C library
  // falls back to clone, whose flags it can.
  p.jumpIfEqual(SYS_clone3, "enosys");
  p.jumpIfEqual(SYS_unshare, "namespaceFlags");
  p.jumpIfEqual(SYS_clone, "namespaceFlags");
  p.jumpIfEqual(SYS_ioctl, "ioctl");
  p.jumpIfEqual(SYS_socket, "socket");
  // Unsupervised, connect falls through to the allow below and no listener is needed.
  if (plan.superviseConnects) p.jumpIfEqual(SYS_connect, "notify");
  p.ret(SECCOMP_RET_ALLOW);

  p.label("namespaceFlags");
  p.load(argLow(0));
  // One shared bit is enough to refuse. Plain forks and threads set none of these flags and pass.
  p.jumpIfAnyBit(namespaceFlags, "eperm");
  p.ret(SECCOMP_RET_ALLOW);

  // Typing into the terminal as if the user had.
  p.label("ioctl");
  // The request code is ioctl's second argument, and the kernel takes it as 32 bits, so the low
  // half decides.
  p.load(argLow(1));
  p.jumpIfEqual(TIOCSTI, "eperm");
  p.jumpIfEqual(TIOCLINUX, "eperm");
  p.ret(SECCOMP_RET_ALLOW);

  p.label("socket");
  p.load(argLow(0));
  p.jumpIfEqual(AF_UNIX, "allow");
  p.jumpIfEqual(AF_NETLINK, "allow");
  p.jumpIfEqual(AF_INET, "internet");
  p.jumpIfEqual(AF_INET6, "internet");
  p.ret(errnoAction(EAFNOSUPPORT));
  p.label("internet");
  // Without internetOnlyTcp the code runs straight on into "allow". With it, SOCK_STREAM |
  // SOCK_CLOEXEC is masked to SOCK_STREAM and passes, while SOCK_DGRAM gets EACCES.
  if (plan.internetOnlyTcp) {
    p.load(argLow(1));
    p.andWith(0xf);  // the type without SOCK_NONBLOCK and SOCK_CLOEXEC
    p.jumpIfEqual(SOCK_STREAM, "allow");
    p.ret(errnoAction(EACCES));
  }
  p.label("allow");
  p.ret(SECCOMP_RET_ALLOW);

  p.label("notify");
  p.ret(SECCOMP_RET_USER_NOTIF);
  p.label("eperm");
  p.ret(errnoAction(EPERM));
  p.label("enosys");
  p.ret(errnoAction(ENOSYS));
  return p.resolved();
}

// Any family but AF_INET is read as IPv6, here and in the two functions below, so the caller must
// have checked the family first. The brackets keep the port apart from the colons of an IPv6
// address, as in "[::1]:443".
std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
  }
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6.sin6_port));
}

bool isLoopback(const sockaddr_storage& address) {
  // The top byte alone decides, so the whole 127 block counts as loopback.
  if (address.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

std::uint16_t portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// Whether a socket in the network namespace of `pid` is bound to the port:
// in the command's own namespace, only the command's own servers are there.
bool portBoundIn(std::uint32_t pid, std::uint16_t port) {
  for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
    // Reading through the process's own /proc entry shows its network namespace, not the
    // supervisor's. A table that cannot be opened yields no lines and counts as having no match.
    std::ifstream file("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      // Ports in these tables are hexadecimal: a local address ending in ":1F90" is port 8080.
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) return true;
    }
  }
  return false;
}

// Reads the address the call points at out of the caller's memory; false
// when it cannot be read.
bool readAddress(const seccomp_notif& request, sockaddr_storage& address) {
  std::memset(&address, 0, sizeof address);
  fileDescriptor memory(::open(("/proc/" + std::to_string(request.pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  if (!memory.open()) return false;
  // The caller chooses the length, so it is capped at the buffer's size. Bytes beyond a shorter
  // address stay zero from the memset.
  const std::size_t length = std::min<std::uint64_t>(request.data.args[2], sizeof address);
  const ssize_t got = ::pread(memory.get(), &address, length, static_cast<off_t>(request.data.args[1]));
  // A failed read gives -1 and is refused here too; the family field is the least needed to tell
  // what the address is.
  return got >= static_cast<ssize_t>(sizeof(sa_family_t));
}

}  // namespace

bool seccompAvailable() {
  if (!hasNativeArch) return false;
  // User notification is the action asked about because superviseConnects depends on it. The query
  // installs nothing.
  std::uint32_t action = SECCOMP_RET_USER_NOTIF;
  return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

// The kernel accepts the filter only if the thread has set no_new_privs or holds CAP_SYS_ADMIN in
// its user namespace. Once installed it cannot be removed, and children inherit it.
Result<fileDescriptor> installSeccompFilter(const seccompPlan& plan) {
  if (!hasNativeArch) return fail("seccomp filters are not written for this architecture");
  std::vector<sock_filter> program = buildFilter(plan);
  if (program.empty()) return fail("seccomp filter: a jump out of range");
  const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
  const unsigned flags = plan.superviseConnects ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
  const long result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &prog);
  if (result < 0) return fail(std::string("seccomp filter: ") + std::strerror(errno));
  // With a listener the call's result is the new descriptor, owned by the returned object;
  // otherwise success is an object holding -1.
  return fileDescriptor(plan.superviseConnects ? static_cast<int>(result) : -1);
}

void superviseConnects(int listener, int endFd, const connectPolicy& policy,
                       const std::function<void(const std::string& address)>& refused) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {endFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The end descriptor is looked at before the listener, and a hangup on it counts as much as
    // data.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) {
      if (fds[0].revents != 0) return;  // no caller is left
      continue;
    }
    // The kernel rejects a receive buffer that is not zeroed, so each round starts with a fresh
    // one.
    seccomp_notif request{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;  // the caller went away
    seccomp_notif_resp response{};
    response.id = request.id;
    // Going on is the default: Unix sockets, other families and unreadable addresses are left to
    // the kernel. The ID check after the read makes sure the caller is still waiting, since its
    // process number could have been reused.
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    sockaddr_storage address;
    // What the caller's memory said may change after it was read; the
    // namespaces and Landlock enforce, this only decides what to tell.
    if (readAddress(request, address) && ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) == 0 &&
        (address.ss_family == AF_INET || address.ss_family == AF_INET6)) {
      // Without a private network no internet connect counts as the command's own, not even one to
      // loopback.
      const bool own = policy.privateNetwork && isLoopback(address) && portBoundIn(request.pid, portOf(address));
      if (!own) {
        // An error and the continue flag exclude each other, so the flag is cleared first.
        response.flags = 0;
        response.error = -(policy.privateNetwork && !isLoopback(address) ? ENETUNREACH : ECONNREFUSED);
        // The caller stays blocked until this returns and the response is sent.
        refused(addressText(address));
      }
    }
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
}

}  // namespace tolvo::sandbox
