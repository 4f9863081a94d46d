#pragma once
// Which of the processor's vector units the picture loops use. Every level
// computes the same integers, so a picture decodes and scales to the same
// bytes on every processor; the levels differ only in speed.
namespace tolvo {

enum class vectorLevel { portable, sse2, avx2, avx512 };

// The widest level this build and this processor offer, narrowed by
// limitVectorLevel. AVX-512 counts only with its byte and word instructions.
vectorLevel vectorLevelInUse();

// Uses at most `level` from now on (vectorLevel::avx512 lifts the limit): for
// tests that try every path, and for benchmarks of a processor without the
// widest units.
void limitVectorLevel(vectorLevel level);

}  // namespace tolvo
