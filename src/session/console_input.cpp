/*
 * Reads lines on a background thread and hands them over through a one-line slot. lineReader::run
 * blocks in the byte source and fills slot_; readLine starts that thread on its first call,
 * empties the slot and checks for a stop between short waits. mutex_ guards the slot and both
 * flags, and changed_ signals each change to the other side.
 */
#include "session/console_input.h"

#include "hud/hud.h"
#include "platform/console.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "util/strings.h"

namespace tolvo {
namespace {
constexpr auto tick = std::chrono::milliseconds(120);
}

const Error& endOfInput() {
  static const Error error{"EOF"};
  return error;
}

bool isEndOfInput(const std::optional<Error>& err) { return err && err->message == endOfInput().message; }

lineReader::lineReader(ByteSource read) : read_(std::move(read)) {}

// The join waits for read_ to return, so a source that blocks forever would hang here.
lineReader::~lineReader() {
  if (task_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;  // nobody will take further lines
    }
    changed_.notify_all();
    task_.join();
  }
}

void lineReader::run() {
  char buffer[4096];
  std::string pending;
  std::size_t scanned = 0;
  for (;;) {
    lineResult result;
    const std::size_t newline = pending.find('\n', scanned);
    if (newline != std::string::npos) {
      result.line = pending.substr(0, newline + 1);
      pending.erase(0, newline + 1);
      scanned = 0;
    } else {
      // The next search starts behind the bytes already checked, so a long line arriving in pieces
      // is not rescanned.
      scanned = pending.size();
      const long n = read_(buffer, sizeof buffer);
      if (n > 0) {
        pending.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      result.line = std::move(pending);
      result.err = n == 0 ? endOfInput() : Error{"read error on standard input"};
    }

    const bool last = result.err.has_value();
    std::unique_lock lock(mutex_);
    // Blocks until the previous line is taken, so no result is overwritten.
    changed_.wait(lock, [&] { return !slot_ || finished_; });
    if (finished_) return;
    slot_ = std::move(result);
    if (last) finished_ = true;
    changed_.notify_all();
    if (last) return;
  }
}

lineResult lineReader::readLine(const stopCheck& stop) {
  std::call_once(started_, [this] { task_ = std::thread(&lineReader::run, this); });
  std::unique_lock lock(mutex_);
  for (;;) {
    // Checked before the slot is taken: a line that arrives during a stop stays there for the next
    // call.
    if (stop.cause() != stopCause::none) return {"", stopError()};
    if (slot_) {
      lineResult result = std::move(*slot_);
      slot_.reset();
      // Input ending in "abc" without a line feed yields "abc" with the error once; later calls
      // get an empty line and the end of input.
      if (result.err) endDelivered_ = true;
      changed_.notify_all();
      return result;
    }
    if (endDelivered_) return {"", endOfInput()};
    if (changed_.wait_for(lock, tick, [&] { return slot_.has_value(); })) continue;
    // Released so that the reading thread can deliver a line while the stop check runs.
    lock.unlock();
    const bool stopped = stop.requested();
    lock.lock();
    if (stopped) return {"", stopError()};
  }
}

lineReader& consoleReader() {
  // Lives as long as the process: its task may be blocked reading the console.
  static lineReader* reader = new lineReader(platform::readStandardInput);
  return *reader;
}

const stopCheck& sessionStop() {
  static const stopCheck stop(processTurnState(), liveHud());
  return stop;
}

lineResult readLine() { return consoleReader().readLine(sessionStop()); }

bool isYes(std::string_view answer) {
  const std::string normalised = toLower(trimSpace(answer));
  return normalised == "y" || normalised == "yes";
}

bool confirm(std::string_view question, lineReader& reader, const stopCheck& stop) {
  writeOut(goldText(std::string(question) + " [y/N]") + " ");
  const lineResult answer = reader.readLine(stop);
  // Even a "y" counts as no when the input ends without a line feed after it.
  if (answer.err) return false;
  return isYes(answer.line);
}

bool confirm(std::string_view question) { return confirm(question, consoleReader(), sessionStop()); }

}  // namespace tolvo
