#pragma once
// Splits a server-sent event stream into lines as its bytes arrive.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvo {

class eventLines {
 public:
  static constexpr std::size_t initialBuffer = 64 * 1024;
  static constexpr std::size_t defaultLongestLine = 8 * 1024 * 1024;

  enum class outcome { more, stopped, tooLong };

  // Lines longer than `longestLine` bytes (without their line end) are refused.
  explicit eventLines(std::size_t longestLine = defaultLongestLine) : longestLine_(longestLine) {}

  // Passes every line completed by `bytes` to `onLine` (a bool(string_view)
  // callable), without its line feed and without a carriage return before
  // it. Bytes of an unfinished line wait for the next call. Ends early with
  // `stopped` when onLine returns false, and with `tooLong` when the bytes
  // before a line feed exceed the longest line, however they were split.
  template <class OnLine>
  outcome feed(std::string_view bytes, OnLine&& onLine) {
    while (!bytes.empty()) {
      const void* found = std::memchr(bytes.data(), '\n', bytes.size());
      if (found == nullptr) return keep(bytes);
      const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
      std::string_view line = bytes.substr(0, length);
      if (!partial_.empty()) {  // the line began in an earlier piece
        if (keep(line) == outcome::tooLong) return outcome::tooLong;
        line = partial_;
      } else if (line.size() > longestLine_) {
        return outcome::tooLong;
      }
      bytes.remove_prefix(length + 1);
      const bool goOn = onLine(withoutCarriageReturn(line));
      partial_.clear();
      if (!goOn) return outcome::stopped;
    }
    return outcome::more;
  }

  // Passes the last line when the stream ended without a line feed.
  template <class OnLine>
  void finish(OnLine&& onLine) {
    if (partial_.empty()) return;
    onLine(withoutCarriageReturn(partial_));
    partial_.clear();
  }

  std::size_t longestLine() const { return longestLine_; }

 private:
  static std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  outcome keep(std::string_view bytes) {
    if (partial_.size() + bytes.size() > longestLine_) return outcome::tooLong;
    if (partial_.capacity() < initialBuffer) partial_.reserve(initialBuffer);
    partial_.append(bytes);
    return outcome::more;
  }

  std::size_t longestLine_;
  std::string partial_;
};

}  // namespace tolvo
