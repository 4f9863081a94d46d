#pragma once
// Running a piece of a test on every vector path of the picture loops.
#include <string>

#include "images/vector_level.h"

namespace tolvo::test {

inline constexpr vectorLevel allVectorLevels[] = {vectorLevel::portable, vectorLevel::sse2, vectorLevel::avx2,
                                                  vectorLevel::avx512};

inline std::string vectorLevelName(vectorLevel level) {
  switch (level) {
    case vectorLevel::portable: return "portable";
    case vectorLevel::sse2: return "SSE2";
    case vectorLevel::avx2: return "AVX2";
    case vectorLevel::avx512: return "AVX-512";
  }
  return "?";
}

// Limits the loops to one level while it lives; the widest again after.
// A level the processor lacks runs as the widest it has.
class vectorLevelLimit {
 public:
  explicit vectorLevelLimit(vectorLevel level) { limitVectorLevel(level); }
  ~vectorLevelLimit() { limitVectorLevel(vectorLevel::avx512); }
  vectorLevelLimit(const vectorLevelLimit&) = delete;
  vectorLevelLimit& operator=(const vectorLevelLimit&) = delete;
};

}  // namespace tolvo::test
