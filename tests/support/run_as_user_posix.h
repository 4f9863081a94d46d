#pragma once
// For a forked child about to run a program as another user: tests run as
// root, and "another user", or a user the system has no entry for, is this.
#include <grp.h>
#include <unistd.h>

#include <optional>

namespace tolvo::test {

// A user id that no entry of the user database names: a process running as
// it has no home the system knows of.
inline constexpr unsigned userWithoutEntry = 61234;

// In the child, before exec: becomes `user` (its own group, no others);
// ends the child with status 125 when that fails.
inline void becomeUserInChild(const std::optional<unsigned>& user) {
  if (!user) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(125);
}

}  // namespace tolvo::test
