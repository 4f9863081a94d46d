#include "api/models.h"

#include <algorithm>

#include "api/service_requests.h"

namespace tolvo {

using namespace std::chrono_literals;

modelChoice resolveModel(Config& config) {
  auto listed = fetchModels(cancelContext().withTimeout(12s), config);
  if (!listed) {
    if (config.Model.empty()) config.Model = "auto";
    return {};
  }
  modelChoice choice{std::move(*listed), false};
  if (config.Model.empty() && !choice.models.empty()) config.Model = choice.models.front();
  choice.found = std::find(choice.models.begin(), choice.models.end(), config.Model) != choice.models.end();
  return choice;
}

}  // namespace tolvo
