// Which of the processor's vector instructions the sound's loops use. Every level gives the
// same bits (the sums are added in the same order whatever the width); a higher one is only
// faster. The resampler's sums use SSE2 from kSse2 and AVX from kAvx on, the output stage's
// rounding SSE2 from kSse2 and AVX2 from kAvx2 on. A level this build has no code for (any but
// kPlain outside x86, where the compiler vectorizes the plain loops itself) falls back to the
// highest one below it that it has.
#pragma once

namespace pc {

enum class SimdLevel { kPlain, kSse2, kAvx, kAvx2 };

// The highest level the processor has.
inline SimdLevel bestSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("avx")) return SimdLevel::kAvx;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::kSse2;
#endif
  return SimdLevel::kPlain;
}

}  // namespace pc
