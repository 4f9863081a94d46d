#pragma once
// What every tool handler returns: the text the model receives as the tool
// message, and whether the tool did its job (shown as a tick or a cross).
#include <string>

namespace tolvo {

struct toolResult {
  std::string text;
  bool ok = false;
};

inline toolResult toolSuccess(std::string text) { return {std::move(text), true}; }
inline toolResult toolFailure(std::string text) { return {std::move(text), false}; }

}  // namespace tolvo
