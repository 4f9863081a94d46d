#pragma once
// Cuts a fuzzer's input into pieces the way a network or a stream would
// deliver it, so a target can compare a fragmented run with a whole one.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

namespace tolvo::fuzz {

// Splits `text` into pieces of 1 to 64 bytes whose lengths the provider
// chooses; when it runs dry, the rest is one piece.
inline std::vector<std::string_view> fragments(std::string_view text, FuzzedDataProvider& choices) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t length =
        choices.remaining_bytes() == 0 ? text.size() : choices.ConsumeIntegralInRange<std::size_t>(1, 64);
    pieces.push_back(text.substr(0, length));
    text.remove_prefix(std::min(length, text.size()));
  }
  return pieces;
}

}  // namespace tolvo::fuzz
