#include "computer/computer_approval.h"

#include <chrono>
#include <thread>

namespace tolvo {

Status waitSeconds(double seconds, const stopCheck& stop) {
  using namespace std::chrono;
  const double clamped = seconds > 10 ? 10 : seconds >= 0.1 ? seconds : 0.1;  // NaN waits the least
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(clamped));
  while (steady_clock::now() < deadline) {
    if (stop.requested()) return stopError();
    std::this_thread::sleep_for(milliseconds(50));
  }
  return {};
}

}  // namespace tolvo
