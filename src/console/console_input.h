#pragma once
// Everything the program reads from the user comes through one line reader:
// the session's prompt, yes/no questions and setup's answers. Reads give up
// as soon as the stop signal comes, and never lose a line.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "approval/approval_gate.h"
#include "core/stop.h"
#include "core/tool_context.h"
#include "terminal/output_sink.h"
#include "util/result.h"

namespace tolvo {

// One read: the line with its line end (untrimmed), and the error that came
// with it: the end of input (possibly with a last line that had no line
// feed), a read error, or the stop error, told apart by their kinds.
struct lineResult {
  std::string line;
  std::optional<Error> err;
};

// The end-of-input error (of kind endOfInput).
const Error& endOfInput();

// Reads lines from a byte source on a task of its own, handing over one line
// at a time. The source is read only while someone waits for a line, so
// typing stays with the console until it is asked for.
class lineReader {
 public:
  // `read` fills a buffer and returns the byte count, 0 at the end, -1 on error.
  using ByteSource = std::function<long(char*, std::size_t)>;
  // `discardUnread` throws away what the source holds unread and says whether
  // there was any; none for sources that keep nothing back (a pipe).
  explicit lineReader(ByteSource read, std::function<bool()> discardUnread = {});
  ~lineReader();  // only for readers with a finite source (tests)
  lineReader(const lineReader&) = delete;
  lineReader& operator=(const lineReader&) = delete;

  // The next line, or the stop error as soon as `stop` is signalled.
  lineResult readLine(const stopCheck& stop);

  // Up to `limit` bytes (at least one) of what was typed and not yet taken,
  // whole lines or not: for a line editor that takes keys as they come.
  // Errors as readLine; bytes held when the input ended come first.
  lineResult readBytes(const stopCheck& stop, std::size_t limit);

  // Drops everything typed that nobody has taken yet: what this reader holds
  // and what the source holds unread. Says whether anything was dropped.
  bool dropTypedAhead();

 private:
  enum class wanted { line, bytes };
  lineResult take(const stopCheck& stop, wanted what, std::size_t limit);
  void run();
  bool holdsLine();  // a whole line is held; advances scanned_
  bool mustRead();   // a waiting call needs more than is held

  ByteSource read_;
  std::function<bool()> discardUnread_;
  std::once_flag started_;
  std::thread task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;                // read but not yet taken
  std::size_t scanned_ = 0;         // bytes of held_ known to hold no line feed
  std::optional<Error> sourceEnd_;  // the end of input or the read error, once read
  int waitingForLine_ = 0;          // readLine calls waiting
  int waitingForBytes_ = 0;         // readBytes calls waiting
  bool closing_ = false;            // the reader is being destroyed
  bool endDelivered_ = false;       // a caller already got the end of input
};

// What an approval question does with lines typed before it was shown.
enum class typedAhead {
  answers,  // the first of them is the answer (piped input)
  dropped,  // they are dropped, and the user is told so (a console)
};

// The console as the session reads it: the one line reader of standard
// input and the session's stop check. The session owns both.
struct consoleInput {
  lineReader& reader;
  const stopCheck& stop;

  // The next line, or the stop error as soon as a stop comes.
  lineResult readLine() const { return reader.readLine(stop); }
  // confirm on standard output; lines typed ahead on a console are dropped,
  // piped ones answer.
  bool confirm(const approvalQuestion& question) const;
  // What questions do with lines typed before them: dropped on a console,
  // answers when piped.
  typedAhead earlier() const;
};

// The reader of this process's standard input. Make one per process: its
// task may stay blocked reading the console until the program ends.
std::unique_ptr<lineReader> standardInputReader();

// Whether an answer means yes: "y" or "yes" after trimming, any case.
bool isYes(std::string_view answer);

// Shows the question and reads the answer (readAnswer); any error (end of
// input, a stop) answers no. On a console a question taller than the window
// comes a window at a time (approvalPages): Enter shows the next, n declines
// at once.
approvalAnswer askApproval(const approvalQuestion& question, lineReader& reader, const stopCheck& stop,
                           typedAhead earlier, outputSink& out = standardOutput());

// askApproval for a plain yes or no: yes only for "y" or "yes".
bool confirm(const approvalQuestion& question, lineReader& reader, const stopCheck& stop, typedAhead earlier,
             outputSink& out = standardOutput());

}  // namespace tolvo
