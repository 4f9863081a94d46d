/*
 * Runs a configured server as a child process and carries messages over its pipes, one per line.
 * Starting launches the child and then a reader thread, which cuts the output into lines and calls
 * the sink until the output ends or a read fails. Sends write from the calling thread, while
 * closing ends child and reader in a fixed order. sendMu_ guards writes and the release of child_;
 * closeMu_ lets one close run at a time.
 */
#include "mcp/stdio_transport.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/piped_child.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;

// How long a server has to leave after its input is closed, and again
// after it is asked to terminate, before it is killed.
constexpr std::chrono::milliseconds leaveGrace = 2s;

// Splits the child's output into lines without ever holding more than
// maxMessageBytes of one.
class lineSplitter {
 public:
  // A piece may end anywhere, so an unfinished line waits in line_ for the next call: "[1,"
  // followed by "2]\r\n" delivers "[1,2]" once.
  template <class Deliver, class Drop>
  void feed(std::string_view piece, Deliver&& deliver, Drop&& drop) {
    while (!piece.empty()) {
      const std::size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      if (!skipping_) {
        // Tested before appending, so line_ stays within the limit. The rest of an oversized line
        // is passed over, and drop is called once, at its newline.
        if (line_.size() + part.size() > maxMessageBytes) {
          skipping_ = true;
          line_.clear();
          line_.shrink_to_fit();
        } else {
          line_.append(part);
        }
      }
      if (end == std::string_view::npos) return;
      piece.remove_prefix(end + 1);
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      if (skipping_) drop("a message longer than " + std::to_string(maxMessageBytes) + " bytes");
      else if (!line_.empty()) deliver(std::exchange(line_, std::string()));
      line_.clear();
      skipping_ = false;
    }
  }

 private:
  std::string line_;
  bool skipping_ = false;
};

class stdioLink final : public transport {
 public:
  stdioLink(serverSettings server, transportPlaces places) : server_(std::move(server)), places_(std::move(places)) {}
  ~stdioLink() override { close(); }

  Status start(transportSink sink) override {
    auto log = platform::outputFile::create(places_.logFile);
    platform::pipedChildRequest request;
    request.program = server_.command;
    request.args = server_.args;
    request.extraEnv = server_.env;
    request.workingDir = places_.workingDir;
    // Without a log file the server is still started, just with no place given for its errors.
    if (log) request.errors = &*log;
    auto started = platform::pipedChild::start(request);
    if (!started) return started.error();
    child_ = std::move(*started);
    // Both child_ and sink_ are set before the thread starts, because readLines uses them without
    // a lock.
    sink_ = std::move(sink);
    reader_ = std::thread([this] { readLines(); });
    return {};
  }

  Status send(std::string_view message) override {
    std::lock_guard lock(sendMu_);
    if (!child_) return fail(errorKind::io, "the server is not running");
    std::string line(message);
    line += '\n';
    return child_->write(line, sendTimeout);
  }

  void setProtocolVersion(std::string_view) override {}

  void close() override {
    std::lock_guard lock(closeMu_);
    if (!child_) return;
    {
      // Keeps the input from being closed in the middle of another thread's write; released before
      // the waits below.
      std::lock_guard sendLock(sendMu_);
      child_->closeInput();
    }
    if (!child_->waitForExit(leaveGrace)) {
      child_->terminate();
      if (!child_->waitForExit(leaveGrace)) child_->kill();
    }
    // Whatever the child left holding its output is gone with its group or
    // job; the read is woken besides, for one that escaped both.
    child_->kill();
    child_->stopReading();
    // The reader uses child_ unlocked, so it must end before the reset. Sink callbacks run on that
    // thread and therefore must not call close.
    if (reader_.joinable()) reader_.join();
    std::lock_guard sendLock(sendMu_);
    child_.reset();
  }

  std::string_view kind() const override { return "stdio"; }

 private:
  void readLines() {
    std::string buffer(64 * 1024, '\0');
    lineSplitter lines;
    std::string reason = "the server ended";
    for (;;) {
      auto count = child_->read(buffer.data(), buffer.size());
      if (!count) {
        reason = count.error().message;
        break;
      }
      if (*count == 0) break;
      lines.feed(
          std::string_view(buffer.data(), *count), [&](std::string line) { sink_.onMessage(std::move(line)); },
          [&](std::string why) { sink_.onDropped(std::move(why)); });
    }
    sink_.onClosed(reason);
  }

  serverSettings server_;
  transportPlaces places_;
  transportSink sink_;
  std::unique_ptr<platform::pipedChild> child_;
  std::thread reader_;
  std::mutex sendMu_, closeMu_;
};

}  // namespace

std::unique_ptr<transport> stdioTransport(const serverSettings& server, const transportPlaces& places) {
  return std::make_unique<stdioLink>(server, places);
}

}  // namespace tolvo::mcp
