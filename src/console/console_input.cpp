#include "console/console_input.h"

#include <algorithm>

#include "platform/console.h"
#include "terminal/approval_text.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "util/strings.h"

namespace tolvo {

const Error& endOfInput() {
  static const Error error{"EOF", errorKind::endOfInput};
  return error;
}

lineReader::lineReader(ByteSource read, std::function<bool()> discardUnread)
    : read_(std::move(read)), discardUnread_(std::move(discardUnread)) {}

lineReader::~lineReader() {
  if (task_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    task_.join();
  }
}

bool lineReader::holdsLine() {
  const std::size_t newline = held_.find('\n', scanned_);
  scanned_ = newline == std::string::npos ? held_.size() : newline;
  return newline != std::string::npos;
}

bool lineReader::mustRead() { return (waitingForLine_ > 0 && !holdsLine()) || (waitingForBytes_ > 0 && held_.empty()); }

void lineReader::run() {
  char buffer[4096];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || mustRead(); });
      if (closing_) return;
    }
    const long n = read_(buffer, sizeof buffer);
    std::lock_guard lock(mutex_);
    if (n > 0) {
      held_.append(buffer, static_cast<std::size_t>(n));
    } else {
      sourceEnd_ = n == 0 ? endOfInput() : fail(errorKind::io, "read error on standard input");
    }
    changed_.notify_all();
    if (sourceEnd_) return;
  }
}

lineResult lineReader::readLine(const stopCheck& stop) { return take(stop, wanted::line, 0); }

lineResult lineReader::readBytes(const stopCheck& stop, std::size_t limit) {
  return take(stop, wanted::bytes, std::max<std::size_t>(limit, 1));
}

lineResult lineReader::take(const stopCheck& stop, wanted what, std::size_t limit) {
  std::call_once(started_, [this] { task_ = std::thread(&lineReader::run, this); });
  // A stop wakes the wait below. Registered before the lock is taken, since
  // it runs at once when the stop has come already; it goes after the lock
  // is released, since it takes the lock.
  const cancelHook wake = stop.signal().onCancel([this] {
    { std::lock_guard held(mutex_); }
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  int& waiting = what == wanted::line ? waitingForLine_ : waitingForBytes_;
  struct waitingCall {
    int& count;
    std::condition_variable& changed;
    waitingCall(int& c, std::condition_variable& ch) : count(c), changed(ch) {
      ++count;
      changed.notify_all();
    }
    ~waitingCall() { --count; }
  } waitingNow(waiting, changed_);

  const auto ready = [&] { return what == wanted::line ? holdsLine() : !held_.empty(); };
  for (;;) {
    if (const stopCause cause = stop.cause(); cause != stopCause::none) return {"", stopError(cause)};
    if (ready()) {
      const std::size_t end = what == wanted::line ? scanned_ + 1 : std::min(limit, held_.size());
      lineResult result{held_.substr(0, end), std::nullopt};
      held_.erase(0, end);
      scanned_ = 0;
      return result;
    }
    if (sourceEnd_ && !endDelivered_) {
      endDelivered_ = true;
      lineResult result{std::move(held_), sourceEnd_};
      held_.clear();
      scanned_ = 0;
      return result;
    }
    if (endDelivered_) return {"", endOfInput()};
    changed_.wait(lock, [&] { return ready() || sourceEnd_.has_value() || stop.requested(); });
  }
}

bool lineReader::dropTypedAhead() {
  std::lock_guard lock(mutex_);
  // Both under the lock, so that the task cannot hand over a line between
  // the two.
  bool dropped = discardUnread_ && discardUnread_();
  if (!held_.empty()) dropped = true;
  held_.clear();
  scanned_ = 0;
  return dropped;
}

std::unique_ptr<lineReader> standardInputReader() {
  return std::make_unique<lineReader>(platform::readStandardInput, platform::discardConsoleInput);
}

bool isYes(std::string_view answer) {
  const std::string normalised = toLower(trimSpace(answer));
  return normalised == "y" || normalised == "yes";
}

namespace {

// A stop declines; the end of input leaves the question unanswered.
approvalAnswer noAnswer(const Error& error) {
  approvalAnswer none;
  none.unanswered = error.kind == errorKind::endOfInput;
  return none;
}

}  // namespace

approvalAnswer askApproval(const approvalQuestion& question, lineReader& reader, const stopCheck& stop,
                           typedAhead earlier, outputSink& out) {
  // On a console a line typed while the reply was still streaming ("Shall I
  // go on?" "yes") must not answer a question the user has not seen yet.
  if (earlier == typedAhead::dropped && reader.dropTypedAhead())
    out.write(dimText("  earlier input ignored — answer the question below") + "\n");
  // Piped answers are not a person paging: everything at once for them.
  const int rows = earlier == typedAhead::dropped ? termRows() : 0;
  // Made a page at a time: a command's long listing is never held whole.
  approvalPager pager(question, termWidth(), rows);
  std::optional<std::string> page = pager.next();
  for (std::optional<std::string> after = pager.next(); after; after = pager.next()) {
    out.write(*page);
    const lineResult next = reader.readLine(stop);
    if (next.err) return noAnswer(*next.err);
    // Everything stays within reach of Enter; an answer ends the showing.
    if (!showsNextPage(next.line)) return readAnswer(next.line);
    page = std::move(after);
  }
  out.write(*page);
  const lineResult answer = reader.readLine(stop);
  if (answer.err) return noAnswer(*answer.err);
  return readAnswer(answer.line);
}

bool confirm(const approvalQuestion& question, lineReader& reader, const stopCheck& stop, typedAhead earlier,
             outputSink& out) {
  return askApproval(question, reader, stop, earlier, out).given == approvalAnswer::choice::yes;
}

typedAhead consoleInput::earlier() const { return isTTY(stdStream::In) ? typedAhead::dropped : typedAhead::answers; }

bool consoleInput::confirm(const approvalQuestion& question) const {
  return tolvo::confirm(question, reader, stop, earlier());
}

}  // namespace tolvo
