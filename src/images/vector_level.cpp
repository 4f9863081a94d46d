/*
 * Picks the vector level as the lower of what the processor offers, detected once, and a limit
 * that can change at run time.
 */
#include "images/vector_level.h"

#include <algorithm>
#include <atomic>

namespace tolvo {
namespace {

vectorLevel detectedLevel() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // The compiler's check also asks the system whether it saves the wide
  // registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return vectorLevel::avx512;
  if (__builtin_cpu_supports("avx2")) return vectorLevel::avx2;
  return vectorLevel::sse2;
#elif defined(_M_X64) || defined(_M_AMD64)
  // SSE2 belongs to the x86-64 baseline, so it needs no check.
  return vectorLevel::sse2;
#else
  return vectorLevel::portable;
#endif
}

std::atomic<vectorLevel> levelLimit{vectorLevel::avx512};

}  // namespace

vectorLevel vectorLevelInUse() {
  static const vectorLevel detected = detectedLevel();
  // Relies on the enumerators running from narrowest to widest: avx512 detected under an avx2
  // limit gives avx2.
  return std::min(detected, levelLimit.load(std::memory_order_relaxed));
}

void limitVectorLevel(vectorLevel level) { levelLimit.store(level, std::memory_order_relaxed); }

}  // namespace tolvo
