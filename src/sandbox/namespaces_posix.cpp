#include "sandbox/namespaces_posix.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/file_descriptor_posix.h"

namespace tolvo::sandbox {
namespace {

using platform::fileDescriptor;

bool writeWhole(const char* path, const std::string& text) {
  fileDescriptor file(::open(path, O_WRONLY | O_CLOEXEC));
  return file.open() && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

Status systemFailure(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

// The namespace's own loopback, up, so that the command's own servers can
// be reached at 127.0.0.1 and nothing else can.
Status bringLoopbackUp() {
  fileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.open()) return systemFailure("loopback socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0) return systemFailure("loopback flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) != 0) return systemFailure("loopback up");
  return {};
}

// The flags of the mount that holds `path` that a user namespace may not
// drop, so that a remount keeps them.
unsigned long lockedFlags(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

Status bindOnItself(const std::string& path, bool readOnly) {
  if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return systemFailure("bind " + path);
  if (!readOnly) return {};
  const unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY | lockedFlags(path);
  if (::mount(nullptr, path.c_str(), nullptr, flags, nullptr) != 0) return systemFailure("read-only " + path);
  return {};
}

}  // namespace

Status enterNamespaces(bool privateNetwork) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const int flags = CLONE_NEWUSER | CLONE_NEWNS | (privateNetwork ? CLONE_NEWNET : 0);
  if (::unshare(flags) != 0) return systemFailure("user namespace");
  if (!writeWhole("/proc/self/setgroups", "deny")) return systemFailure("setgroups");
  if (!writeWhole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"))
    return systemFailure("uid map");
  if (!writeWhole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return systemFailure("gid map");
  // What is mounted here stays here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return systemFailure("private mounts");
  if (privateNetwork) return bringLoopbackUp();
  return {};
}

Status makeReadOnly(const std::string& root, const std::vector<std::string>& paths) {
  // Every directory in between becomes a mount point, which cannot be
  // renamed or removed: each once, and all before the read-only ones,
  // since a later bind of a directory would cover what is mounted below it.
  std::set<std::string> between;
  for (const auto& path : paths) {
    if (!path.starts_with(root + "/")) return fail("read-only path " + path + " is not below " + root);
    for (std::size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      between.insert(path.substr(0, slash));
  }
  for (const auto& dir : between)
    if (auto status = bindOnItself(dir, false); !status) return status;
  for (const auto& path : paths)
    if (auto status = bindOnItself(path, true); !status) return status;
  return {};
}

}  // namespace tolvo::sandbox
