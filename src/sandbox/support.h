#pragma once
// What the machine's kernel can enforce for the command sandbox, and the
// one line the user sees about what is missing and what that means.
#include <string>

namespace tolvo::sandbox {

struct support {
  // The Landlock ABI version; 0 when there is no Landlock.
  int landlockAbi = 0;
  // User namespaces with a mount and a network namespace of their own, as
  // an unprivileged process gets them; when refused, why.
  bool userNamespaces = false;
  std::string userNamespacesRefused;
  // Seccomp filters with user notification (for telling which address a
  // refused connection asked for).
  bool seccomp = false;
  // Set where the platform has no sandbox at all (Windows): why.
  std::string unavailable;

  // Whether commands can be confined as the confined modes promise: every
  // write outside the allowed directories refused, .git/hooks and
  // .git/config read-only, secrets unreadable, no network, no Unix socket
  // outside (Landlock ABI 9), no way out.
  bool confinesFully() const;
  // Whether anything at all can be enforced.
  bool confinesAtAll() const { return unavailable.empty() && (landlockAbi > 0 || userNamespaces || seccomp); }
};

// What is missing and what that means, in one line; empty when nothing is
// missing.
std::string missingLine(const support& found);

// What the machine supports, for /sandbox: one line naming each part.
std::string supportSummary(const support& found);

}  // namespace tolvo::sandbox
