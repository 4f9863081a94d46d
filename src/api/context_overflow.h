#pragma once
// Telling a refusal for a conversation longer than the model's context
// window from every other error, as OpenAI-compatible servers word it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvo {

// Context windows outside this range, in tokens, are misreadings, not windows.
constexpr std::int64_t smallestContextWindow = 256;
constexpr std::int64_t largestContextWindow = 100'000'000;

struct contextOverflow {
  std::optional<std::int64_t> window;  // the window in tokens, when the service named it
};

// Whether an answer with `status` and `body` refuses the conversation for its
// length: a 400 or 413 whose error carries the code context_length_exceeded
// (or a server's own code for it) or whose message has one of the known
// wordings. The window is read from the message ("maximum context length is
// 2000 tokens") or from a member that names it.
std::optional<contextOverflow> overflowFromReply(int status, std::string_view body);

// The same for an error the service reports inside the event stream.
std::optional<contextOverflow> overflowFromStreamError(std::string_view message, std::string_view code);

}  // namespace tolvo
