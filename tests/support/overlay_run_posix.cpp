#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor_posix.h"
#include "support/overlay_run.h"

namespace tolvo::test {
namespace {

// Begins what the child says when it could not make the view.
const std::string setupFailed = "\x01view: ";

}  // namespace

Result<int> runInOverlayView(const std::filesystem::path& project, const sandbox::overlayDirs& dirs,
                             const std::string& command, std::string* output) {
  platform::fileDescriptor readEnd, writeEnd;
  if (!platform::makePipe(readEnd, writeEnd)) return fail("no pipe");
  const pid_t child = ::fork();
  if (child < 0) return fail("no child");
  if (child == 0) {
    Status ready = sandbox::enterOwnNamespaces();
    if (ready) ready = sandbox::mountOverlayView(project, dirs);
    if (!ready) {
      const std::string said = setupFailed + ready.error().message;
      [[maybe_unused]] const ssize_t wrote = ::write(writeEnd.get(), said.data(), said.size());
      ::_exit(255);
    }
    ::dup2(writeEnd.get(), STDOUT_FILENO);
    ::dup2(writeEnd.get(), STDERR_FILENO);
    writeEnd.reset();
    const auto status = sandbox::runAsNamespaceInit([&command] {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    ::_exit(status ? *status : 254);
  }
  writeEnd.reset();
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (said.starts_with(setupFailed)) return fail(said.substr(setupFailed.size()));
  if (output) *output = std::move(said);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tolvo::test
