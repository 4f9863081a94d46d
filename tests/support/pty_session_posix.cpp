/*
 * Starts a program on a new pseudo-terminal and drives it from the master side. Bytes read there
 * are kept raw and also, with the bracketed paste switches removed, in the output that the waiting
 * methods search. The program's exit is noticed by polling waitpid between short reads, and once
 * it has been reaped, the exited flag keeps later calls from waiting for or signalling that
 * process id again.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

#include "platform/line_editor.h"

#include "support/child_start_posix.h"
#include "support/pty_session.h"
#include "support/run_as_user_posix.h"

namespace tolvo::test {

PtySession::PtySession(const PtyOptions& options, const std::string& program) {
  struct winsize size {};
  size.ws_col = options.columns;
  size.ws_row = options.rows;
  const childStart start(program, options.args, options.env);
  const pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
  if (pid == 0) {
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    becomeUserInChild(options.user);
    if (options.stdinNotAConsole) {
      int empty[2];
      if (pipe(empty) == 0) {
        // With the only write end closed, the program reads end of file from standard input at
        // once instead of blocking.
        close(empty[1]);
        dup2(empty[0], STDIN_FILENO);
        close(empty[0]);
      }
    }
    start.exec();
  }
  pid_ = pid;
}

PtySession::~PtySession() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::killHard() {
  if (exited_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // The exit status stays at -1, so a later waitExit reports the kill as a death by signal.
  exited_ = true;
}

void PtySession::type(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(master_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Byte 3 is the usual interrupt character; the terminal turns it into SIGINT only while its modes
// have signals enabled, otherwise the program reads it as input.
void PtySession::interrupt() { type("\x03"); }

bool PtySession::echoing() const {
  // Terminal modes asked of the master are those of the terminal itself.
  struct termios modes {};
  return ::tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

bool PtySession::readSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[65536];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {  // EIO: the program closed the terminal
    // Nothing more will come to complete a held-back tail, so it counts as ordinary output after
    // all.
    output_ += std::exchange(heldBack_, "");
    return false;
  }
  take(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

void PtySession::take(std::string_view bytes) {
  raw_.append(bytes);
  std::string text = std::exchange(heldBack_, "") + std::string(bytes);
  for (const std::string_view pasteSwitch : {platform::bracketedPasteOn, platform::bracketedPasteOff})
    for (std::size_t at; (at = text.find(pasteSwitch)) != std::string::npos;) text.erase(at, pasteSwitch.size());
  // A switch cut in two by the reads comes whole with the next one.
  if (const std::size_t escape = text.rfind('\x1b'); escape != std::string::npos) {
    // Looking from the last escape is enough, since a switch has its escape at the start. If a
    // read ends in a lone escape character, that one byte is held back and put in front of the
    // next read's bytes.
    const std::string_view tail = std::string_view(text).substr(escape);
    if (tail.size() < platform::bracketedPasteOn.size() &&
        (platform::bracketedPasteOn.starts_with(tail) || platform::bracketedPasteOff.starts_with(tail))) {
      heldBack_ = tail;
      text.resize(escape);
    }
  }
  output_ += text;
}

bool PtySession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return waitForAny({text}, timeout).has_value();
}

std::optional<std::size_t> PtySession::waitForAny(const std::vector<std::string>& texts,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The one that appears first wins.
    std::optional<std::size_t> first;
    std::size_t at = std::string::npos;
    // A text that is not found yields npos, which is never below `at`, so it cannot win. When two
    // texts start at the same place, the one listed first is kept.
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (const auto found = output_.find(texts[i], position_); found < at) {
        at = found;
        first = i;
      }
    if (first) {
      // Moving past the match makes the next wait look for a new occurrence: a two-byte text found
      // at 10 leaves the position at 12.
      position_ = at + texts[*first].size();
      return first;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Slices of at most 50 ms let an exit be noticed while the program is silent. A failed read
    // ends the wait early only once the program has exited.
    if (!readSome(std::min(left, std::chrono::milliseconds(50))) && exited_) return std::nullopt;
    if (!exited_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Output written just before the exit may still be in the terminal, so it is drained here
        // and the loop searches it once more before giving up.
        while (readSome(std::chrono::milliseconds(20))) {
        }
      }
    }
  }
}

int PtySession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) {
    readSome(std::chrono::milliseconds(20));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // Collects the program's last words, so that output() is complete when the caller looks at it
  // after the exit.
  while (exited_ && readSome(std::chrono::milliseconds(20))) {
  }
  return exited_ ? exitStatus_ : -1;
}

}  // namespace tolvo::test
