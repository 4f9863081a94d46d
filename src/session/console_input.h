#pragma once
// Everything the program reads from the user comes through one line reader:
// the session's prompt, yes/no questions and setup's answers. Reads give up
// within one 120 ms tick when a stop is pending, and never lose a line.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/stop.h"
#include "util/result.h"

namespace tolvo {

// One read: the line with its line end (untrimmed), and the error that came
// with it: the end of input (possibly with a last line that had no line
// feed), a read error, or the stop error.
struct lineResult {
  std::string line;
  std::optional<Error> err;
};

// The end-of-input error.
const Error& endOfInput();
bool isEndOfInput(const std::optional<Error>& err);

// Reads lines from a byte source on a task of its own, handing over one line
// at a time: at most one line is held while nobody asks for it.
class lineReader {
 public:
  // `read` fills a buffer and returns the byte count, 0 at the end, -1 on error.
  using ByteSource = std::function<long(char*, std::size_t)>;
  explicit lineReader(ByteSource read);
  ~lineReader();  // only for readers with a finite source (tests)
  lineReader(const lineReader&) = delete;
  lineReader& operator=(const lineReader&) = delete;

  // The next line, or the stop error once `stop` says so (checked every
  // 120 ms).
  lineResult readLine(const stopCheck& stop);

 private:
  void run();

  ByteSource read_;
  std::once_flag started_;
  std::thread task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<lineResult> slot_;  // the line handed over, waiting to be taken
  bool finished_ = false;           // the task delivered its last result
  bool endDelivered_ = false;       // a caller already got the end of input
};

// The reader of standard input shared by the whole program.
lineReader& consoleReader();

// The stop check of the session: the process's turn state and the overlay.
const stopCheck& sessionStop();

// readLine on the console reader with the session's stop check.
lineResult readLine();

// Whether an answer means yes: "y" or "yes" after trimming, any case.
bool isYes(std::string_view answer);

// Prints the question with " [y/N] " in amber and reads the answer; any
// error (end of input, a stop) answers no.
bool confirm(std::string_view question, lineReader& reader, const stopCheck& stop);

// confirm on the console reader with the session's stop check.
bool confirm(std::string_view question);

}  // namespace tolvo
