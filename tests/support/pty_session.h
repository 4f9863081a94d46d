#pragma once
// Runs the real binary in a pseudo-terminal, as a user at a console would:
// standard output (and, unless redirected, input) is a terminal, so colour,
// the spinner and Ctrl+C behave as they do for people.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_programs.h"

namespace tolvo::test {

struct PtyOptions {
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  std::string workingDir;
  bool stdinNotAConsole = false;                // standard input an empty pipe
  std::optional<unsigned> user = std::nullopt;  // run as this user id (tests run as root)
  unsigned short columns = 100;
  unsigned short rows = 40;
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options, const std::string& program = TOLVO_BINARY);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types text into the terminal (as keystrokes; "\r" is Enter).
  void type(const std::string& text);
  // Ctrl+C as the terminal delivers it: SIGINT to the foreground group.
  void interrupt();
  // Ends the program at once, as a crash would (SIGKILL), and waits for it.
  void killHard();
  // Reads output until `text` appears after the read position; returns
  // whether it did before the timeout. The read position moves past it.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // waitFor for whichever of `texts` appears first; returns its index.
  std::optional<std::size_t> waitForAny(const std::vector<std::string>& texts,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the program exits; returns its exit status (-1 when killed
  // by a signal or still running at the timeout).
  int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The program's process id, for looking at it from outside.
  int pid() const { return pid_; }

  // Whether the terminal shows what is typed (its echo mode).
  bool echoing() const;

  // Everything the terminal received so far, but for the switches of
  // bracketed paste around each prompt: they show nothing, and come and go
  // with every prompt of an edited session.
  const std::string& output() const { return output_; }
  // Everything the terminal received so far, those switches included.
  const std::string& rawOutput() const { return raw_; }

 private:
  bool readSome(std::chrono::milliseconds timeout);
  void take(std::string_view bytes);

  int master_ = -1;
  int pid_ = -1;
  int exitStatus_ = -1;
  bool exited_ = false;
  std::string output_;
  std::string raw_;
  std::string heldBack_;  // a tail of what was read that may begin a switch
  std::size_t position_ = 0;
};

}  // namespace tolvo::test
