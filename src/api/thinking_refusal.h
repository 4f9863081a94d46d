#pragma once
// Telling a refusal for the thinking a request gave back (or did not) from
// every other error. A service that thinks between tool calls refuses a
// request whose earlier replies lack their thinking ("The
// `reasoning_content` in the thinking mode must be passed back to the
// API."); a strict one refuses a request that carries a member it does not
// know.
#include <optional>
#include <string_view>

namespace tolvo {

struct thinkingRefusal {
  enum class kind {
    missing,   // thinking must be given back
    unwanted,  // thinking must not be sent
  };
  kind what;
  std::string_view field;  // the member the refusal names: "reasoning_content" or "reasoning"
};

// Whether an answer with `status` (400 or 422) and `body` refuses the
// request for its thinking: the body names a thinking member together with
// wording that it must be passed back, or that it is not allowed.
std::optional<thinkingRefusal> thinkingRefusalOf(int status, std::string_view body);

}  // namespace tolvo
