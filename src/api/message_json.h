#pragma once
// The wire form of conversation messages: a plain text message, or, when
// images are attached, a list of content parts in the multimodal shape.
#include <cstddef>
#include <string>

#include "core/message.h"
#include "util/json_writer.h"

namespace tolvo {

// What becomes of an assistant message's thinking when it is written.
struct thinkingOut {
  enum class form {
    left,  // not written
    // Given back as the service sent it: in its field after "content", or
    // for inline thinking as <think>…</think> before the content.
    sent,
    // For a kept conversation: a member "thinking" {"field", "text",
    // "tokens"} that no service reads, after "name".
    kept,
  };
  form how = form::left;
  // With `sent`: a message without thinking gets this member, empty (a
  // service that wants every reply's thinking back); none when empty.
  std::string_view emptyField = {};
};

// Writes one message as the next value of `writer`: "role", "content",
// then "tool_calls", "tool_call_id" and "name" when they are non-empty.
// Without images "content" is a string (also when empty); with images it is
// an array of a text part (only when the content is non-empty) followed by
// one image part per data URL. Tool-call arguments travel as the text the
// model streamed, never re-encoded. The thinking as `thinking` says.
void writeMessage(json::Writer& writer, const Message& message, const thinkingOut& thinking = {});

// The JSON text of one message.
std::string encodeMessage(const Message& message, const thinkingOut& thinking = {});

// At least the bytes encodeMessage produces when no text needs escaping (as
// with image data URLs), for reserving the output once instead of growing it
// through megabytes of images.
std::size_t encodedSizeHint(const Message& message);

}  // namespace tolvo
