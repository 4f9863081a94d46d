/*
 * Holds the calling thread for a bounded time and turns an early stop into an error.
 */
#include "computer/computer_approval.h"

#include <chrono>

namespace tolvo {

Status waitSeconds(double seconds, const stopCheck& stop) {
  using namespace std::chrono;
  const double clamped = seconds > 10 ? 10 : seconds >= 0.1 ? seconds : 0.1;  // NaN waits the least
  if (!stop.pause(ceil<milliseconds>(duration<double>(clamped)))) return stopError(stop.cause());
  return {};
}

}  // namespace tolvo
