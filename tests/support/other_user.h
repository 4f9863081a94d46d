#pragma once
// A piece of a test run as a user who is not root, for what root is never
// refused (a directory without read access, say). The tests run as root
// here and in CI, so that piece runs in a child process that gives up root
// for the unprivileged user "nobody"; a test run by anyone else runs it in
// a child as themselves. POSIX only.
#include <filesystem>
#include <functional>
#include <string>

#include "util/result.h"

namespace tolvo::test {

// Runs `work` in a child process as a user without root's rights and
// returns the text it returned; an error when the child could not be made,
// could not give up root, or did not finish.
Result<std::string> runWithoutRoot(const std::function<std::string()>& work);

// Makes everything under `root` (itself included) belong to the user
// runWithoutRoot runs as, so that the child may walk and change it.
void handToUnprivilegedUser(const std::filesystem::path& root);

}  // namespace tolvo::test
