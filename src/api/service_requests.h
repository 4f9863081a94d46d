#pragma once
// The small JSON requests to the service: the model list and the account's
// allowance, and the pieces every request shares (address, key header).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/net_error.h"
#include "core/config.h"
#include "core/usage.h"
#include "util/cancel.h"
#include "util/result.h"

namespace tolvo {

// The base URL with every trailing "/" removed, followed by `path` (which
// begins with "/"). Fails, and nothing is sent, unless the base URL begins
// with http:// or https:// (any letter case): without a scheme the request
// would go out as plain HTTP with the key in it.
Result<std::string> endpointURL(std::string_view baseURL, std::string_view path);

// "Authorization: Bearer <key>" (also for an empty key). A key holding a line
// break or another control character is refused rather than sent, since it
// would change the request's headers.
Result<std::string> authorizationHeader(const Config& config);

// GET of base URL + path with the key and "Accept: application/json".
// Returns the body (at most 1 MiB) of an answer below status 300, otherwise
// apiError or friendlyNetError of the failure.
Result<std::string> apiGet(const cancelContext& context, const Config& config, std::string_view path);

// One entry of the model list.
struct listedModel {
  std::string id;
  std::optional<std::int64_t> contextLength;  // when the service reports one
};

// GET /models: the models in the service's order.
Result<std::vector<listedModel>> fetchModelList(const cancelContext& context, const Config& config);

// GET /models: the model ids in the service's order.
Result<std::vector<std::string>> fetchModels(const cancelContext& context, const Config& config);

// GET /usage: the account's allowance.
Result<usageResponse> fetchUsage(const cancelContext& context, const Config& config);

}  // namespace tolvo
