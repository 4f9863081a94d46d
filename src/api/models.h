#pragma once
// Choosing the model of a run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "util/cancel.h"
#include "util/result.h"

namespace tolvo {

struct modelChoice {
  std::vector<std::string> models;            // the service's list; empty when it could not be fetched
  bool found = false;                         // the configured model is one of them (letter case counts)
  std::optional<std::int64_t> contextWindow;  // the configured model's, when the list reports it
};

// Fetches the model list (12 s). An empty model becomes the first listed id,
// or "auto" when the list cannot be fetched; the fetch error is not shown.
modelChoice resolveModel(Config& config);
// The same, given up at once when `stop` is cancelled (as if the list could
// not be fetched).
modelChoice resolveModel(Config& config, const cancelContext& stop);

}  // namespace tolvo
