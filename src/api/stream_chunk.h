#pragma once
// One event payload of the chat stream, decoded. Only the members the client
// uses are read; a member of the wrong kind makes the whole payload
// undecodable, as a strict record decoder would, except for the members
// only some servers send ("reasoning", the usage's details), which are
// passed over when they have another shape.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "core/usage.h"

namespace tolvo {

struct toolCallFragment {
  std::int64_t index = 0;  // absent reads as 0
  std::string_view id, type, name, arguments;
};

// A choice's "delta", or its "message" when a server sends the whole
// message instead.
struct chunkChoice {
  std::string_view content;                          // "content"
  std::string_view reasoningContent;                 // "reasoning_content"
  std::string_view reasoning;                        // "reasoning", when it is a text
  std::size_t firstFragment = 0, fragmentCount = 0;  // its "delta"."tool_calls" in streamChunk::fragments
};

struct streamChunk {
  std::vector<chunkChoice> choices;
  std::vector<toolCallFragment> fragments;
  std::optional<Usage> usage;
  std::string_view errorMessage;  // "error"."message"
  std::string_view errorCode;     // "error"."code" when it is a text; servers also send numbers there
  bool marked = false;            // texts may hold split-surrogate markers (see split_surrogates.h)
};

// Decodes payloads one after another, reusing its buffers.
class streamChunkDecoder {
 public:
  // The chunk in `payload`, or nullptr when it does not decode. The chunk and
  // its texts stay valid until the next call.
  const streamChunk* decode(std::string_view payload);

 private:
  bool read(std::string_view payload);

  simdjson::dom::parser parser_;
  streamChunk chunk_;
  std::string repaired_;
};

}  // namespace tolvo
