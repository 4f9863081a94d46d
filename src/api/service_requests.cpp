/*
 * Sends authenticated GET requests and decodes their JSON answers. fetchModelList and fetchUsage
 * both go through apiGet, which builds the key header and the URL, collects the answer in a
 * limitedBody and turns failures into an Error; decodeModels or decodeUsage then parses the text.
 * The key and base URL are checked before httpSend, so a bad one fails without any network
 * traffic.
 */
#include "api/service_requests.h"

#include <simdjson.h>

#include "api/http_client.h"
#include "api/service_errors.h"
#include "util/control_characters.h"
#include "util/json_reader.h"
#include "util/quote.h"

namespace tolvo {
namespace {

constexpr std::size_t keptBodyLimit = 1 << 20;

// Keeps the status and at most keptBodyLimit bytes of the body.
struct limitedBody : httpResponseSink {
  // Stays 0 until a status arrives; apiGet uses this to tell an unanswered request from an
  // answered one.
  int code = 0;
  std::string text;
  void status(int c, std::string_view) override { code = c; }
  bool body(std::string_view bytes) override {
    // The text never grows past the limit, so the subtraction cannot wrap. With 1,048,000 bytes
    // kept, a chunk of 1,000 adds only 576, and the false returned below ends the transfer.
    text.append(bytes.substr(0, keptBodyLimit - text.size()));
    return text.size() < keptBodyLimit;
  }
};

Error unexpected(std::string_view what) { return fail("unexpected answer from Tolvo: " + std::string(what)); }

// The JSON object at the top of `body`; null reads as an empty object.
Result<std::optional<json::DomObject>> topObject(simdjson::dom::parser& parser, std::string_view body) {
  // The returned object points into the parser's memory, so the caller's parser must outlive every
  // use of it.
  auto document = json::parseDocument(parser, body);
  if (!document) return unexpected(document.error().message);
  // An empty optional inside a successful result; callers therefore test `top` for failure first
  // and `*top` for an object second.
  if (document->is_null()) return std::optional<json::DomObject>();
  json::DomObject object;
  if (document->get_object().get(object)) return unexpected("not a JSON object");
  return std::optional<json::DomObject>(object);
}

// The members in which servers report a model's context length.
constexpr std::string_view contextLengthMembers[] = {"context_length", "context_window", "max_model_len",
                                                     "max_context_length"};

// The first member in the order above with a positive value wins. A zero, negative or unreadable
// one is passed over without failing the list: "context_length" 0 with "max_model_len" 32768 gives
// 32768.
std::optional<std::int64_t> contextLengthOf(json::DomObject model) {
  for (std::string_view name : contextLengthMembers) {
    long long length = 0;
    if (json::readInt64(model, name, length) && length > 0) return length;
  }
  return std::nullopt;
}

// A null answer and a missing or null "data" both give an empty list, not an error. One malformed
// entry, even one with only a display name of the wrong kind, fails the whole list.
Result<std::vector<listedModel>> decodeModels(std::string_view body) {
  simdjson::dom::parser parser;
  auto top = topObject(parser, body);
  if (!top) return top.error();
  std::vector<listedModel> ids;
  if (!*top) return ids;
  const auto data = json::findMember(**top, "data");
  if (!data || data->is_null()) return ids;
  simdjson::dom::array models;
  if (data->get_array().get(models)) return unexpected("\"data\" is not a list");
  for (json::DomElement model : models) {
    std::string id;
    std::optional<std::int64_t> contextLength;
    json::DomObject object;
    // A null entry is still listed, with an empty id and no context length.
    if (!model.is_null()) {
      if (model.get_object().get(object)) return unexpected("a model is not an object");
      if (!json::readString(object, "id", id)) return unexpected("a model id is not a text");
      std::string displayName;  // read like the service sends it, not used
      if (!json::readString(object, "display_name", displayName)) return unexpected("a model name is not a text");
      contextLength = contextLengthOf(object);
    }
    ids.push_back({std::move(id), contextLength});
  }
  return ids;
}

Result<usageResponse> decodeUsage(std::string_view body) {
  simdjson::dom::parser parser;
  auto top = topObject(parser, body);
  if (!top) return top.error();
  usageResponse usage;
  if (!*top) return usage;
  // Pairs each JSON name with the member it fills, so the loop below treats them all alike.
  const std::pair<const char*, std::int64_t*> fields[] = {
      {"today", &usage.Today},
      {"dailyLeft", &usage.DailyLeft},
      {"weeklyLeft", &usage.WeeklyLeft},
      {"bonus", &usage.Bonus},
      {"totalLeft", &usage.TotalLeft},
      {"dailyLimit", &usage.DailyLimit},
      {"weeklyLimit", &usage.WeeklyLimit},
  };
  for (const auto& [name, field] : fields) {
    // Goes through a long long because std::int64_t can be a different type of the same width, to
    // which readInt64's reference could not bind.
    long long value = 0;
    if (!json::readInt64(**top, name, value)) return unexpected(std::string("\"") + name + "\" is not a whole number");
    *field = value;
  }
  return usage;
}

}  // namespace

Result<std::string> endpointURL(std::string_view baseURL, std::string_view path) {
  if (!hasWebScheme(baseURL))
    return fail("the base URL " + quote(baseURL) +
                " does not begin with http:// or https://; set a full URL with /base, -base or TOLVO_BASE_URL");
  while (baseURL.ends_with('/')) baseURL.remove_suffix(1);
  // Trailing slashes are gone by now, so a base ending in "/v1//" joined with "/models" ends in
  // "/v1/models".
  std::string url(baseURL);
  url.append(path);
  return url;
}

Result<std::string> authorizationHeader(const Config& config) {
  for (const char c : config.APIKey) {
    // The cast keeps bytes above 127 from turning negative where char is signed. The error text
    // leaves the key itself out.
    if (isAsciiControl(static_cast<unsigned char>(c))) {
      return fail(
          "the API key contains a line break or another control character; run `tolvo setup` to enter it again");
    }
  }
  return "Authorization: Bearer " + config.APIKey;
}

Result<std::string> apiGet(const cancelContext& context, const Config& config, std::string_view path) {
  auto authorization = authorizationHeader(config);
  if (!authorization) return authorization.error();
  auto url = endpointURL(config.BaseURL, path);
  if (!url) return url.error();
  const httpRequest request{"GET", std::move(*url), {*authorization, "Accept: application/json"}, ""};
  limitedBody answer;
  // httpSend returns only when the transfer is over, so `answer` can live on this stack frame.
  const auto failure = httpSend(context, request, answer);
  // Once the service has answered, a failure while reading its body only
  // shortens what is decoded.
  if (failure && answer.code == 0) return friendlyNetError(*failure).toError();
  // Checked even when the transfer also failed: the status decides, and apiError words whatever
  // part of the body arrived.
  if (answer.code >= 300) return apiError(answer.code, answer.text).toError();
  // The move is needed: a member of a local variable is not moved implicitly on return, and the
  // body can be large.
  return std::move(answer.text);
}

Result<std::vector<listedModel>> fetchModelList(const cancelContext& context, const Config& config) {
  auto body = apiGet(context, config, "/models");
  if (!body) return body.error();
  return decodeModels(*body);
}

Result<std::vector<std::string>> fetchModels(const cancelContext& context, const Config& config) {
  auto listed = fetchModelList(context, config);
  if (!listed) return listed.error();
  std::vector<std::string> ids;
  ids.reserve(listed->size());
  // The ids are moved out of `listed`, which is not used again.
  for (listedModel& model : *listed) ids.push_back(std::move(model.id));
  return ids;
}

// A failed request keeps the error kind that apiGet gave it; an answer that cannot be decoded
// comes back as a plain fail() from decodeUsage.
Result<usageResponse> fetchUsage(const cancelContext& context, const Config& config) {
  auto body = apiGet(context, config, "/usage");
  if (!body) return body.error();
  return decodeUsage(*body);
}

}  // namespace tolvo
