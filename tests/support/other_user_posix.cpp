/*
 * Runs a callback in a forked child that has given up root and brings its returned string back
 * through a pipe. The child reports success or failure through its exit status, which the parent
 * turns into a result or an error message only after it has read the pipe to its end. A companion
 * function hands a directory tree to the same user id beforehand, so that the child can work in
 * it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/other_user.h"
#include "support/run_as_user_posix.h"

namespace tolvo::test {
namespace {

// The conventional id of "nobody", which owns nothing.
constexpr unsigned nobodyUser = 65534;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::string> runWithoutRoot(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return fail(std::string("no pipe: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return fail(std::string("no child: ") + std::strerror(errno));
  }
  if (child == 0) {
    ::close(channel[0]);
    if (::geteuid() == 0) becomeUserInChild(nobodyUser);
    // Leaving by _exit keeps the child from running the parent's exit handlers or flushing its
    // copied stdio buffers a second time.
    if (::geteuid() == 0) ::_exit(4);
    ::_exit(writeAll(channel[1], work()) ? 0 : 5);
  }
  ::close(channel[1]);
  // The pipe is drained before waitpid: a child whose text exceeds the pipe's capacity would
  // otherwise block in write while the parent waited for it.
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return fail("the child ended by signal " + std::to_string(WTERMSIG(status)));
  switch (WEXITSTATUS(status)) {
    case 0: return out;
    case 125: return fail("the child could not give up root");
    case 4: return fail("the child is still root");
    default: return fail("the child failed with status " + std::to_string(WEXITSTATUS(status)));
  }
}

void handToUnprivilegedUser(const std::filesystem::path& root) {
  if (::geteuid() != 0) return;
  // lchown changes a symbolic link itself, so a link pointing out of the tree leaves its target's
  // owner alone.
  const auto give = [](const std::filesystem::path& path) { (void)::lchown(path.c_str(), nobodyUser, nobodyUser); };
  give(root);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    give(it->path());
}

}  // namespace tolvo::test
