#include "api/models.h"

#include <algorithm>

#include "api/service_requests.h"
#include "terminal/console.h"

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

Status listModels(const Config& config) {
  auto listed = fetchModels(cancelContext().withTimeout(15s), config);
  if (!listed) return listed.error();
  std::string out;
  for (const std::string& id : *listed) out += id + "\n";
  writeOut(out);
  return {};
}

}  // namespace tolvo
