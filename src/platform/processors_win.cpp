#include "platform/processors.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace tolvo::platform {

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  // The mask covers the process's own processor group (up to 64).
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace tolvo::platform
