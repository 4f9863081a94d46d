/*
 * Judges a probe's result and puts it into words. confinesFully() and missingLine() test the same
 * conditions, so the line is empty exactly when confinement is full; a condition added to one
 * belongs in the other too. supportSummary() lists every part instead of judging.
 */
#include "sandbox/support.h"

namespace tolvo::sandbox {
namespace {

// The ABI that refuses connections to Unix sockets by path (the Docker or
// D-Bus socket, which act with their own rights); 6 brought the refusal of
// signals to programs outside the sandbox.
constexpr int unixSocketAbi = 9;

}  // namespace

bool support::confinesFully() const {
  return unavailable.empty() && landlockAbi >= unixSocketAbi && userNamespaces && seccomp;
}

// Reports only the first gap, in this order: without both Landlock and user namespaces, only
// Landlock is named. The ABI check comes last, so its text may assume that all the rest is there.
std::string missingLine(const support& found) {
  if (!found.unavailable.empty()) return "Sandbox: " + found.unavailable + "; every command asks first, unconfined.";
  if (found.landlockAbi == 0)
    return "Sandbox: no Landlock on this kernel, so commands cannot be kept from writing outside the project; every "
           "command asks first (Landlock needs Linux 5.13 or later with landlock among the kernel's lsm= modules).";
  if (!found.userNamespaces)
    return "Sandbox: user namespaces are refused (" + found.userNamespacesRefused +
           "), so .git/hooks and .git/config cannot be kept read-only and the network is closed by Landlock alone; "
           "every command asks first, then runs confined as far as the kernel allows (on Ubuntu an AppArmor profile "
           "for tolvo-sandbox allows them: see the README).";
  if (!found.seccomp)
    return "Sandbox: no seccomp user notification, so new user namespaces, io_uring and ptrace cannot be refused; "
           "every command asks first, then runs confined as far as the kernel allows.";
  if (found.landlockAbi < unixSocketAbi)
    return "Sandbox: Landlock ABI " + std::to_string(found.landlockAbi) + " (" + std::to_string(unixSocketAbi) +
           " is needed to refuse connections to Unix sockets such as the Docker or D-Bus socket); every command asks "
           "first, then runs confined.";
  return "";
}

// A full result reads "Landlock ABI 9 · user namespaces · seccomp"; when unavailable is set, that
// reason replaces the whole line.
std::string supportSummary(const support& found) {
  if (!found.unavailable.empty()) return found.unavailable;
  std::string text = found.landlockAbi > 0 ? "Landlock ABI " + std::to_string(found.landlockAbi) : "no Landlock";
  text +=
      found.userNamespaces ? " · user namespaces" : " · user namespaces refused (" + found.userNamespacesRefused + ")";
  text += found.seccomp ? " · seccomp" : " · no seccomp user notification";
  return text;
}

}  // namespace tolvo::sandbox
