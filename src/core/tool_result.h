#pragma once
// What every tool handler returns: the text the model receives as the tool
// message, whether the tool did its job (shown as a tick or a cross), and the
// images it hands the model beside the text.
#include <string>
#include <utility>
#include <vector>

#include "images/attachment.h"

namespace tolvo {

// An image for the model and what the model is told about it (for a
// screenshot, how its pixels map to screen coordinates). The turn loop sends
// each as a user message right after the tool's message.
struct toolAttachment {
  imageAttachment image;
  std::string note;
};

struct toolResult {
  std::string text;
  bool ok = false;
  std::vector<toolAttachment> attachments = {};
};

inline toolResult toolSuccess(std::string text) { return {std::move(text), true}; }
inline toolResult toolFailure(std::string text) { return {std::move(text), false}; }

// A success that carries one image.
inline toolResult toolSuccessWith(std::string text, toolAttachment attachment) {
  toolResult result = toolSuccess(std::move(text));
  result.attachments.push_back(std::move(attachment));
  return result;
}

}  // namespace tolvo
