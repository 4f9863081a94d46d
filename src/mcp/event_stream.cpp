#include "mcp/event_stream.h"

#include <utility>

namespace tolvo::mcp {
namespace {

// An event type longer than this is no type a message is sent under.
constexpr std::size_t longestType = 64;
// Room for a field name before the data it carries.
constexpr std::size_t fieldSlack = 64;

}  // namespace

eventStreamReader::eventStreamReader(handlers out, std::size_t limit) : out_(std::move(out)), limit_(limit) {}

void eventStreamReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (afterCarriageReturn_ && bytes.front() == '\n') bytes.remove_prefix(1);
    afterCarriageReturn_ = false;
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::string_view part = bytes.substr(0, end);
    if (!lineTooLong_) {
      if (line_.size() + part.size() > limit_ + fieldSlack) {
        lineTooLong_ = true;
        line_.clear();
        line_.shrink_to_fit();
      } else {
        line_.append(part);
      }
    }
    if (end == std::string_view::npos) return;
    afterCarriageReturn_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    endLine();
  }
}

void eventStreamReader::endLine() {
  if (lineTooLong_) {
    lineTooLong_ = false;
    eventTooLong_ = true;
    return;
  }
  const std::string line = std::exchange(line_, std::string());
  if (line.empty()) return dispatch();
  if (line.front() == ':') return;  // a comment, often a keep-alive
  const std::size_t colon = line.find(':');
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(line).substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  field(std::string_view(line).substr(0, colon), value);
}

void eventStreamReader::field(std::string_view name, std::string_view value) {
  if (name == "event") {
    type_ = value.substr(0, longestType + 1);
  } else if (name == "data" && !eventTooLong_) {
    const std::size_t grown = data_.size() + (hasData_ ? 1 : 0) + value.size();
    if (grown > limit_) {
      eventTooLong_ = true;
      data_.clear();
      data_.shrink_to_fit();
      return;
    }
    if (hasData_) data_ += '\n';
    data_.append(value);
    hasData_ = true;
  }
  // "id" and "retry" matter only for resuming a stream, which this reader
  // never does; other fields are ignored, as the format asks.
}

void eventStreamReader::dispatch() {
  const bool message = type_.empty() || type_ == "message";
  if (eventTooLong_) {
    if (message) out_.onDropped("an event longer than " + std::to_string(limit_) + " bytes");
  } else if (message && hasData_ && !data_.empty()) {
    out_.onEvent(std::exchange(data_, std::string()));
  }
  data_.clear();
  type_.clear();
  hasData_ = false;
  eventTooLong_ = false;
}

}  // namespace tolvo::mcp
