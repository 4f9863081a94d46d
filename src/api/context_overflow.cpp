/*
 * Decides whether a service's error means the conversation is too long for the model, and looks
 * for the size of the window. An error body is first reduced to its message, code, type and window
 * by factsOf; an error inside the stream arrives with message and code already apart. Both paths
 * end in recognise, which asks for a known code, type or wording before it looks at any number. A
 * window given as a JSON member goes before one read from the message.
 */
#include "api/context_overflow.h"

#include <array>
#include <string>

#include <simdjson.h>

#include "util/json_reader.h"
#include "util/strings.h"

namespace tolvo {
namespace {

// Error bodies are short; a long one is read only this far.
constexpr std::size_t overflowBodyLimit = 64 * 1024;

// Codes and types that servers give an overflow.
constexpr std::array overflowCodes{
    std::string_view("context_length_exceeded"),
    std::string_view("exceed_context_size_error"),
    std::string_view("context_window_exceeded"),
};

// Lower-case wordings of the common servers' messages.
constexpr std::array overflowWordings{
    std::string_view("maximum context length"),
    std::string_view("context length exceeded"),
    std::string_view("exceeds the available context size"),
    std::string_view("exceeds the context size"),
    std::string_view("context length of only"),
    std::string_view("exceed context limit"),
    std::string_view("context window"),
    std::string_view("prompt is too long"),
    std::string_view("input is too long"),
    std::string_view("too many tokens"),
    std::string_view("maximum prompt length"),
    std::string_view("exceeds the maximum number of tokens"),
    std::string_view("too large for model with"),
    std::string_view("input length exceeds"),
    std::string_view("reduce the length of the messages"),
    std::string_view("request too large"),
    std::string_view("request entity too large"),
    std::string_view("payload too large"),
    std::string_view("`max_new_tokens` must be <="),
    std::string_view("`inputs` must have less than"),
};

// Phrases the window's number follows, in order of trust.
constexpr std::array windowCues{
    std::string_view("maximum context length is "),
    std::string_view("available context size ("),
    std::string_view("context length of only "),
    std::string_view("too large for model with "),
    std::string_view("maximum prompt length is "),
    std::string_view("maximum number of tokens allowed ("),
    std::string_view("context window of "),
    std::string_view("tokens > "),
    std::string_view("cannot exceed "),
    std::string_view("must be <= "),
    std::string_view("must have less than "),
    std::string_view(" > "),
};

// What an error body says, whichever of the usual shapes it has.
struct errorFacts {
  // In these three texts, empty means not found yet, so a later object may still fill them.
  std::string message;
  std::string code;
  std::string type;
  std::optional<std::int64_t> window;  // a member that names it
};

// Leaves `out` alone when the member is missing or not a string, such as a numeric code. The text
// is copied because the view points into the parser's memory, which ends with factsOf.
void copyText(json::DomObject object, std::string_view name, std::string& out) {
  const auto member = json::findMember(object, name);
  std::string_view text;
  if (member && !member->get_string().get(text)) out = std::string(text);
}

// Fills only what is still unset, so the object read first wins and "message" goes before
// "detail".
void readFacts(json::DomObject object, errorFacts& facts) {
  if (facts.message.empty()) copyText(object, "message", facts.message);
  if (facts.message.empty()) copyText(object, "detail", facts.message);
  if (facts.code.empty()) copyText(object, "code", facts.code);
  if (facts.type.empty()) copyText(object, "type", facts.type);
  for (std::string_view name : {"n_ctx", "context_length", "context_window"}) {
    long long window = 0;
    // Zero and negative values are passed over, leaving the next name a chance.
    if (!facts.window && json::readInt64(object, name, window) && window > 0) facts.window = window;
  }
}

errorFacts factsOf(std::string_view body) {
  errorFacts facts;
  simdjson::dom::parser parser;
  auto document = json::parseDocument(parser, body);
  json::DomObject root;
  // Plain text, an HTML page, a JSON array or a JSON body cut at the size limit ends up here. The
  // raw text becomes the message, so a proxy's "Request Entity Too Large" page can still be
  // recognised by its wording.
  if (!document || document->get_object().get(root)) {
    facts.message = std::string(trimSpace(body));
    return facts;
  }
  // The inner object is read before the root: {"error": {"message": "a"}, "message": "b", "n_ctx":
  // 4096} gives message "a" and window 4096.
  if (const auto error = json::findMember(root, "error")) {
    json::DomObject inner;
    std::string_view text;
    if (!error->get_object().get(inner)) readFacts(inner, facts);
    else if (!error->get_string().get(text)) facts.message = std::string(text);
  }
  readFacts(root, facts);
  return facts;
}

// The number at the start of `text`, with thousands separated by commas or
// not; none when it does not start with a digit or is no window.
std::optional<std::int64_t> leadingNumber(std::string_view text) {
  std::int64_t value = 0;
  std::size_t i = 0;
  // A comma counts only between two digits: "8,192 tokens" gives 8192, and "4096, but" stops at
  // the comma with 4096.
  for (; i < text.size(); ++i) {
    if (isAsciiDigit(text[i])) {
      value = value * 10 + (text[i] - '0');
      // Testing after each digit keeps the value small enough that the next multiplication cannot
      // overflow, however long the number is.
      if (value > largestContextWindow) return std::nullopt;
    } else if (text[i] != ',' || i == 0 || i + 1 >= text.size() || !isAsciiDigit(text[i + 1])) {
      break;
    }
  }
  // "200 tokens" gives none, as 200 is below the smallest window of 256.
  if (i == 0 || value < smallestContextWindow) return std::nullopt;
  return value;
}

std::optional<std::int64_t> windowIn(std::string_view lowered) {
  // The order of the cues decides, not their place in the text. In "prompt is too long: 210000
  // tokens > 200000 maximum" the cue "tokens > " matches and gives 200000.
  for (std::string_view cue : windowCues) {
    // A cue without a usable number after it does not end the search; its next occurrence is
    // tried, then the next cue.
    for (std::size_t at = lowered.find(cue); at != std::string_view::npos; at = lowered.find(cue, at + 1)) {
      if (auto window = leadingNumber(lowered.substr(at + cue.size()))) return window;
    }
  }
  return std::nullopt;
}

// The whole code must match, in any letter case, so an empty code matches none.
bool isOverflowCode(std::string_view code) {
  const std::string lowered = toLower(code);
  for (std::string_view known : overflowCodes)
    if (lowered == known) return true;
  return false;
}

// Expects text already in lower case, as the wordings are; a phrase anywhere in it is enough.
bool hasOverflowWording(std::string_view lowered) {
  for (std::string_view wording : overflowWordings)
    if (lowered.find(wording) != std::string_view::npos) return true;
  return false;
}

std::optional<contextOverflow> recognise(std::string_view message, std::string_view code, std::string_view type,
                                         std::optional<std::int64_t> window) {
  // An in-stream message has not been cut before, so the limit is applied here too.
  const std::string lowered = toLower(message.substr(0, overflowBodyLimit));
  if (!isOverflowCode(code) && !isOverflowCode(type) && !hasOverflowWording(lowered)) return std::nullopt;
  // A member out of range is dropped so that the message can supply the number: with n_ctx 128 and
  // "maximum context length is 4096", the result is 4096.
  if (window && (*window < smallestContextWindow || *window > largestContextWindow)) window.reset();
  // The window may stay empty: the overflow is then known but not its size.
  return contextOverflow{window ? window : windowIn(lowered)};
}

}  // namespace

std::optional<contextOverflow> overflowFromReply(int status, std::string_view body) {
  // Other statuses can use the same words for something else, such as a 429 that speaks of too
  // many tokens when a rate limit is reached.
  if (status != 400 && status != 413) return std::nullopt;
  const errorFacts facts = factsOf(body.substr(0, overflowBodyLimit));
  return recognise(facts.message, facts.code, facts.type, facts.window);
}

std::optional<contextOverflow> overflowFromStreamError(std::string_view message, std::string_view code) {
  // There is no error status to test inside a stream that began with success. The empty type
  // matches no code, and the window can come only from the message.
  return recognise(message, code, {}, std::nullopt);
}

}  // namespace tolvo
