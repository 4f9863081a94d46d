/*
 * Picks the model of a run by matching the configured name against the service's list, and writes
 * a name into the caller's config when it has none.
 */
#include "api/models.h"

#include "api/service_requests.h"

namespace tolvo {

using namespace std::chrono_literals;

modelChoice resolveModel(Config& config) { return resolveModel(config, cancelContext()); }

modelChoice resolveModel(Config& config, const cancelContext& stop) {
  auto listed = fetchModelList(stop.withTimeout(12s), config);
  if (!listed) {
    if (config.Model.empty()) config.Model = "auto";
    return {};
  }
  modelChoice choice;
  for (const listedModel& model : *listed) choice.models.push_back(model.id);
  // Done before the search below, so that a model filled in here is also found and gets its
  // context window.
  if (config.Model.empty() && !choice.models.empty()) config.Model = choice.models.front();
  for (const listedModel& model : *listed) {
    if (model.id != config.Model) continue;
    choice.found = true;
    choice.contextWindow = model.contextLength;
    break;
  }
  return choice;
}

}  // namespace tolvo
