#pragma once
// A failed request to the service: a kind that callers branch on and a text
// meant for the user (worded by friendlyNetError and apiError).
#include <string>

#include "util/result.h"

namespace tolvo {

enum class netErrorKind {
  cancelled,      // the caller's context was cancelled (a user stop)
  cannotConnect,  // host not found, connection refused, no connection in time, or no secure one
  timedOut,       // connected, but no answer before the deadline
  httpStatus,     // the service answered with a status of 300 or more
  other,          // anything else: a dropped connection, a stream error
};

struct netError {
  netErrorKind kind = netErrorKind::other;
  std::string message;
  int status = 0;  // the HTTP status when kind is httpStatus

  bool isCancellation() const { return kind == netErrorKind::cancelled; }
  // The same failure as a plain Error, its kind kept: a cancellation is a
  // stop, an answered status the service's error, no answer a network one.
  Error toError() const;
};

inline Error netError::toError() const {
  switch (kind) {
    case netErrorKind::cancelled: return fail(errorKind::stopped, message);
    case netErrorKind::cannotConnect:
    case netErrorKind::timedOut: return fail(errorKind::network, message);
    case netErrorKind::httpStatus: return fail(errorKind::service, message);
    case netErrorKind::other: break;
  }
  return fail(message);
}

// The error of a request cut short by its context's cancellation; the turn
// loop shows it as a stop, not as an error.
inline netError cancellationError() { return {netErrorKind::cancelled, "request cancelled", 0}; }

}  // namespace tolvo
