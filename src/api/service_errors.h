#pragma once
// The words the user reads when the service refuses a request or cannot be
// reached. Shared by the chat stream and the small service requests.
#include <string_view>

#include "api/net_error.h"

namespace tolvo {

// The error for an answer with status 300 or more. The detail is the
// service's own message when the body carries one ("error" as an object with
// a "message", or as a string), otherwise the trimmed body, cut to 400
// bytes; 401, 402, 403 and 429 have their own wording.
netError apiError(int status, std::string_view body);

// A transport failure worded for the user: a cancellation stays the
// cancellation error; an unknown host, a refused or timed-out connection, or
// a server whose certificate is not trusted becomes "could not reach Tolvo at ..." with the underlying text; no answer
// in time becomes "Tolvo did not answer in time ..."; anything else is
// returned unchanged.
netError friendlyNetError(const netError& failure);

}  // namespace tolvo
