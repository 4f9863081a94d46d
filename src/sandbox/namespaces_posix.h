#pragma once
// Namespaces for the launcher: a user namespace of the same user, with a
// mount namespace of its own (where paths are made read-only) and, when the
// network is closed, a network namespace with nothing but its own loopback.
#include <string>
#include <vector>

#include "util/result.h"

namespace tolvo::sandbox {

// Moves the calling (single-threaded) process into the new namespaces.
Status enterNamespaces(bool privateNetwork);

// Makes each path read-only in this mount namespace, and keeps every
// directory between `root` and it from being renamed or removed, so that
// it cannot be put aside and replaced by a writable copy.
Status makeReadOnly(const std::string& root, const std::vector<std::string>& paths);

}  // namespace tolvo::sandbox
