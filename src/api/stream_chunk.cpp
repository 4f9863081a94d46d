/*
 * Turns one JSON event payload into a streamChunk whose texts are views, not copies. decode tries
 * the payload as it came and, only when that fails, once more in the form surrogates::repair gives
 * it. read fills the decoder's single chunk_ from the top down through the small readers and stops
 * at the first member it cannot accept, so chunk_ may be half filled after a failure, and decode
 * then returns nullptr. The tool call fragments of all choices share one flat vector, in which
 * each choice marks its own range.
 */
#include "api/stream_chunk.h"

#include "api/split_surrogates.h"
#include "util/json_reader.h"

namespace tolvo {
namespace {

using json::DomElement;
using json::DomObject;

// Each reader returns false when the member has the wrong kind; an absent or
// null member leaves the target at its zero value.
bool readOptionalText(DomObject object, std::string_view name, std::string_view& out) {
  const auto member = json::findMember(object, name);
  if (!member || member->is_null()) return true;
  // get() returns an error code, zero on success, so the negation is true when the text was read.
  return !member->get_string().get(out);
}

// `out` is set when the member is an object, left alone when absent or null.
bool readObject(DomObject object, std::string_view name, std::optional<DomObject>& out) {
  const auto member = json::findMember(object, name);
  if (!member || member->is_null()) return true;
  DomObject value;
  if (member->get_object().get(value)) return false;
  out = value;
  return true;
}

bool readArray(DomObject object, std::string_view name, std::optional<simdjson::dom::array>& out) {
  const auto member = json::findMember(object, name);
  if (!member || member->is_null()) return true;
  simdjson::dom::array value;
  if (member->get_array().get(value)) return false;
  out = value;
  return true;
}

// Array elements are objects or null (an empty record).
bool elementObject(DomElement element, std::optional<DomObject>& out) {
  if (element.is_null()) return true;
  DomObject value;
  if (element.get_object().get(value)) return false;
  out = value;
  return true;
}

bool readFragment(DomElement element, toolCallFragment& fragment) {
  std::optional<DomObject> object;
  if (!elementObject(element, object)) return false;
  // A null element counts as read and leaves the fragment at its defaults; the caller has already
  // given it a place in the vector.
  if (!object) return true;
  // Read through a long long because readInt64 fills one by reference, and std::int64_t is a
  // different type on some platforms.
  long long index = 0;
  if (!json::readInt64(*object, "index", index)) return false;
  fragment.index = index;
  std::optional<DomObject> function;
  if (!readOptionalText(*object, "id", fragment.id) || !readOptionalText(*object, "type", fragment.type) ||
      !readObject(*object, "function", function)) {
    return false;
  }
  if (!function) return true;
  return readOptionalText(*function, "name", fragment.name) &&
         readOptionalText(*function, "arguments", fragment.arguments);
}

// A member only some servers send: read when it is a text, passed over
// otherwise.
std::string_view lenientText(DomObject object, std::string_view name) {
  const auto member = json::findMember(object, name);
  std::string_view text;
  if (!member || member->get_string().get(text)) return {};
  return text;
}

// "completion_tokens_details"."reasoning_tokens", 0 when it is not there as
// a number.
std::int64_t reasoningTokens(DomObject usage) {
  const auto details = json::findMember(usage, "completion_tokens_details");
  DomObject object;
  long long tokens = 0;
  if (!details || details->get_object().get(object) || !json::readInt64(object, "reasoning_tokens", tokens)) return 0;
  return tokens;
}

// A wrong kind in one of these three counts fails the payload, while the reasoning count only
// falls back to 0.
bool readUsage(DomObject object, Usage& usage) {
  long long prompt = 0, completion = 0, total = 0;
  if (!json::readInt64(object, "prompt_tokens", prompt) || !json::readInt64(object, "completion_tokens", completion) ||
      !json::readInt64(object, "total_tokens", total)) {
    return false;
  }
  usage = Usage{prompt, completion, total, reasoningTokens(object)};
  return true;
}

}  // namespace

const streamChunk* streamChunkDecoder::decode(std::string_view payload) {
  // read leaves this flag alone, so it is cleared here; otherwise a repaired payload would pass
  // its mark on to the next ordinary one.
  chunk_.marked = false;
  if (read(payload)) return &chunk_;
  // Lone surrogate escapes and invalid UTF-8 make the reader refuse a payload
  // that still carries reply text.
  auto repaired = surrogates::repair(payload);
  // With nothing to repair, a second read would fail just as the first did.
  if (!repaired) return nullptr;
  repaired_ = std::move(repaired->text);
  chunk_.marked = repaired->marked;
  return read(repaired_) ? &chunk_ : nullptr;
}

bool streamChunkDecoder::read(std::string_view payload) {
  // The reset is needed between the two attempts of decode as well, since the first may have
  // stopped half way. clear() keeps the vectors' capacity for the next payload.
  chunk_.choices.clear();
  chunk_.fragments.clear();
  chunk_.usage.reset();
  chunk_.errorMessage = {};
  chunk_.errorCode = {};

  DomElement root;
  // The last argument lets simdjson copy the input into a padded buffer when needed, as a
  // string_view promises no spare bytes after its end. The texts taken below point into the
  // parser's storage, which its next parse overwrites.
  if (parser_.parse(payload.data(), payload.size(), true).get(root)) return false;
  DomObject top;
  if (root.get_object().get(top)) return false;

  std::optional<simdjson::dom::array> choices;
  if (!readArray(top, "choices", choices)) return false;
  if (choices) {
    for (DomElement element : *choices) {
      // Added before the element is looked at, so a null element still yields an empty choice and
      // later choices keep their positions.
      chunkChoice& choice = chunk_.choices.emplace_back();
      // If the first choice has two calls and the second has one, they get start 0 with count 2
      // and start 2 with count 1. A choice that leaves the loop early keeps count 0.
      choice.firstFragment = chunk_.fragments.size();
      std::optional<DomObject> object, delta;
      if (!elementObject(element, object)) return false;
      if (!object) continue;
      std::string_view finishReason;  // read for its kind only
      if (!readObject(*object, "delta", delta) || !readOptionalText(*object, "finish_reason", finishReason))
        return false;
      if (!delta && !readObject(*object, "message", delta)) return false;
      if (!delta) continue;
      std::optional<simdjson::dom::array> calls;
      if (!readOptionalText(*delta, "content", choice.content) ||
          !readOptionalText(*delta, "reasoning_content", choice.reasoningContent) ||
          !readArray(*delta, "tool_calls", calls)) {
        return false;
      }
      choice.reasoning = lenientText(*delta, "reasoning");
      if (!calls) continue;
      for (DomElement call : *calls) {
        if (!readFragment(call, chunk_.fragments.emplace_back())) return false;
      }
      choice.fragmentCount = chunk_.fragments.size() - choice.firstFragment;
    }
  }

  std::optional<DomObject> usage, error;
  if (!readObject(top, "usage", usage) || !readObject(top, "error", error)) return false;
  if (usage && !readUsage(*usage, chunk_.usage.emplace())) return false;
  if (error && !readOptionalText(*error, "message", chunk_.errorMessage)) return false;
  // A code that is not a text is dropped instead of failing the payload, which would lose the
  // error message read just before.
  if (error && !readOptionalText(*error, "code", chunk_.errorCode)) chunk_.errorCode = {};
  return true;
}

}  // namespace tolvo
