#pragma once
// A rough token count of a conversation, for deciding when to condense it
// before the service refuses it. Text is counted by its bytes; an image costs
// a fixed amount whatever its size, as services bill images by their tiles.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "util/json_value.h"

namespace tolvo {

// What one attached image counts: about a screenshot's cost.
inline constexpr std::int64_t imageTokens = 1500;

// One message: its texts (a reply's thinking included) at 3.5 bytes a token
// (code and JSON run denser than prose), a few tokens of framing, and its
// images.
std::int64_t estimateTokens(const Message& message);
std::int64_t estimateTokens(const std::vector<Message>& conversation);
// Text alone, at the same rate.
std::int64_t estimateTextTokens(std::string_view text);
// The tool schemas a request offers, as their JSON text.
std::int64_t estimateSchemaTokens(const std::vector<json::Value>& tools);

// How a conversation is made up, by the estimate above.
struct contextMakeup {
  std::size_t messages = 0;
  std::size_t images = 0;
  std::int64_t system = 0;       // tokens of system messages
  std::int64_t user = 0;         // of user messages, images aside
  std::int64_t assistant = 0;    // of replies and their tool calls
  std::int64_t thinking = 0;     // of the replies' thinking kept
  std::int64_t toolResults = 0;  // of tool messages
  std::int64_t imageTotal = 0;   // of every image
  // The reasoning tokens the service reported for the replies (not part of
  // the total: the service counted them as it wrote them).
  std::int64_t reportedThinking = 0;

  std::int64_t total() const { return system + user + assistant + thinking + toolResults + imageTotal; }
};
contextMakeup measureContext(const std::vector<Message>& conversation);

}  // namespace tolvo
