#pragma once
// Choosing the model of a run, and `tolvo models`.
#include <string>
#include <vector>

#include "session/config.h"
#include "util/result.h"

namespace tolvo {

struct modelChoice {
  std::vector<std::string> models;  // the service's list; empty when it could not be fetched
  bool found = false;               // the configured model is one of them (letter case counts)
};

// Fetches the model list (12 s). An empty model becomes the first listed id,
// or "auto" when the list cannot be fetched; the fetch error is not shown.
modelChoice resolveModel(Config& config);

// `tolvo models`: prints the ids the key may use, one per line, in the
// service's order (15 s). Returns the error for the caller to print.
Status listModels(const Config& config);

}  // namespace tolvo
