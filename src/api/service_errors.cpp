/*
 * Words failed requests for the user. apiError handles an answered request: serviceMessage looks
 * for the service's own text, the trimmed body stands in when there is none, cut bounds the length
 * and the status picks the sentence. friendlyNetError handles transport failures by their kind.
 * Both results carry a kind, so callers can still branch on it.
 */
#include "api/service_errors.h"

#include <simdjson.h>

#include "util/json_reader.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t detailLimit = 400;

// The service's own words from a JSON error body, if it has any.
std::optional<std::string> serviceMessage(std::string_view body) {
  simdjson::dom::parser parser;
  auto document = json::parseDocument(parser, body);
  if (!document) return std::nullopt;
  json::DomObject root;
  if (document->get_object().get(root)) return std::nullopt;
  const auto error = json::findMember(root, "error");
  if (!error) return std::nullopt;

  json::DomObject object;
  // No error from get() means "error" is an object. One without a usable message gives nothing,
  // and apiError then shows the raw body.
  if (!error->get_object().get(object)) {
    std::string message;
    if (json::readString(object, "message", message) && !message.empty()) return message;
    return std::nullopt;
  }
  std::string_view text;
  // Copied because the view points into memory of the parser, which is destroyed on return.
  if (!error->get_string().get(text) && !text.empty()) return std::string(text);
  return std::nullopt;
}

// A detail of exactly 400 bytes stays whole; a longer one keeps at most 400 bytes, and the
// ellipsis comes on top of that.
std::string cut(std::string detail) {
  if (detail.size() <= detailLimit) return detail;
  // Never end inside a character: the cut text is shown to the user.
  detail.resize(utf8::completePrefix(std::string_view(detail).substr(0, detailLimit)));
  return detail + "…";
}

}  // namespace

// Status 500 with the body {"error":"overloaded"} gives "Tolvo returned 500: overloaded". The
// wording for 429 leaves the detail out.
netError apiError(int status, std::string_view body) {
  const std::string detail = cut(serviceMessage(body).value_or(std::string(trimSpace(body))));
  const std::string code = std::to_string(status);
  std::string message;
  switch (status) {
    case 401: message = "Tolvo rejected the API key (" + code + "). Run /key or `tolvo setup`. " + detail; break;
    case 402: message = "Out of tokens (" + code + "). " + detail; break;
    case 403: message = "That key cannot use the API yet (" + code + "): " + detail; break;
    case 429: message = "Rate limited (" + code + "). Wait a moment and retry."; break;
    default: message = "Tolvo returned " + code + ": " + detail; break;
  }
  return {netErrorKind::httpStatus, std::move(message), status};
}

netError friendlyNetError(const netError& failure) {
  switch (failure.kind) {
    case netErrorKind::cancelled: return cancellationError();
    case netErrorKind::cannotConnect:
      // The transport's text lands right after "at", so it has to read well there.
      return {failure.kind, "could not reach Tolvo at " + failure.message + " — check the base URL or your connection",
              0};
    case netErrorKind::timedOut:
      return {failure.kind, "Tolvo did not answer in time — the model may be busy, try again", 0};
    case netErrorKind::httpStatus:
    case netErrorKind::other: break;
  }
  return failure;
}

}  // namespace tolvo
