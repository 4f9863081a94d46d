#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor_posix.h"
#include "support/overlay_run.h"

namespace tolvo::test {

Result<int> runInOverlayView(const std::filesystem::path& project, const sandbox::overlayDirs& dirs,
                             const std::string& command) {
  platform::fileDescriptor readEnd, writeEnd;
  if (!platform::makePipe(readEnd, writeEnd)) return fail("no pipe");
  const pid_t child = ::fork();
  if (child < 0) return fail("no child");
  if (child == 0) {
    Status ready = sandbox::enterOwnNamespaces();
    if (ready) ready = sandbox::mountOverlayView(project, dirs);
    if (!ready) {
      [[maybe_unused]] const ssize_t said =
          ::write(writeEnd.get(), ready.error().message.data(), ready.error().message.size());
      ::_exit(255);
    }
    writeEnd.reset();
    const auto status = sandbox::runAsNamespaceInit([&command] {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    ::_exit(status ? *status : 254);
  }
  writeEnd.reset();
  std::string reason;
  char buffer[256];
  for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    reason.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!reason.empty()) return fail(reason);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tolvo::test
