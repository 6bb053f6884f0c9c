#include "platform/audio/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TARV_AUDIO_AVX2 1
#endif

namespace pc {

namespace {

constexpr int kHoldFrames = OutputStage::kRate * OutputStage::kHoldMs / 1000;
// What is left of the gain's distance from 1 after a frame of release: exp(-1 / 4800), a time
// constant of kReleaseMs at kRate.
constexpr float kRelease = 0.99979169f;
static_assert(OutputStage::kRate * OutputStage::kReleaseMs / 1000 == 4800);

// Rounds to nearest and saturates. Adding 1.5 * 2^23 leaves the rounded integer in the low
// mantissa bits, which keeps the loop free of calls and branches.
int16_t toInt16(float x) {
  const float shifted = std::clamp(x * 32768.0f, -32768.0f, 32767.0f) + 12582912.0f;
  int32_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return int16_t(bits - 0x4B400000);
}

// toInt16 for samples within full scale, in one pass with finding their largest magnitude:
// beyond full scale the samples written need not be toInt16's, and the caller writes them
// again through the limiter.
float toInt16WithPeakPlain(const float* x, int16_t* out, size_t n) {
  float peak = 0;
  for (size_t i = 0; i < n; ++i) {
    peak = std::max(peak, std::abs(x[i]));
    out[i] = toInt16(x[i]);
  }
  return peak;
}

#if defined(__SSE2__)
// The same eight samples at a time (the conversion rounds to nearest, ties to even, as toInt16).
float toInt16WithPeakSse(const float* x, int16_t* out, size_t n) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 m0 = _mm_setzero_ps(), m1 = m0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
    m0 = _mm_max_ps(m0, _mm_and_ps(a, magnitude));
    m1 = _mm_max_ps(m1, _mm_and_ps(b, magnitude));
    const __m128i wa = _mm_cvtps_epi32(_mm_mul_ps(a, scale));
    const __m128i wb = _mm_cvtps_epi32(_mm_mul_ps(b, scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(wa, wb));
  }
  __m128 m = _mm_max_ps(m0, m1);
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  const float peak = _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
  return std::max(peak, toInt16WithPeakPlain(x + i, out + i, n - i));
}
#endif

#if defined(TARV_AUDIO_AVX2)
// The same sixteen samples at a time.
__attribute__((target("avx2"))) float toInt16WithPeakAvx2(const float* x, int16_t* out, size_t n) {
  const __m256 scale = _mm256_set1_ps(32768.0f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256 m0 = _mm256_setzero_ps(), m1 = m0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(x + i + 8);
    m0 = _mm256_max_ps(m0, _mm256_and_ps(a, magnitude));
    m1 = _mm256_max_ps(m1, _mm256_and_ps(b, magnitude));
    const __m256i wa = _mm256_cvtps_epi32(_mm256_mul_ps(a, scale));
    const __m256i wb = _mm256_cvtps_epi32(_mm256_mul_ps(b, scale));
    // The pack works within each 128-bit half: put the quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(wa, wb), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  const __m256 m8 = _mm256_max_ps(m0, m1);
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(m8), _mm256_extractf128_ps(m8, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  const float peak = _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
  return std::max(peak, toInt16WithPeakSse(x + i, out + i, n - i));
}
#endif

auto roundingFor([[maybe_unused]] SimdLevel simd) {
#if defined(TARV_AUDIO_AVX2)
  if (simd >= SimdLevel::kAvx2) return toInt16WithPeakAvx2;
#endif
#if defined(__SSE2__)
  if (simd >= SimdLevel::kSse2) return toInt16WithPeakSse;
#endif
  return toInt16WithPeakPlain;
}

}  // namespace

OutputStage::OutputStage(SimdLevel simd) : rounded_(roundingFor(simd)) {}

void OutputStage::convert(std::span<const float> mix, std::span<int16_t> out) {
  counts_.samples += mix.size();
  if (cut_ != 0.0f || rounded_(mix.data(), out.data(), mix.size()) > kCeiling) limit(mix, out);
}

void OutputStage::silence(std::span<int16_t> out) {
  counts_.samples += out.size();
  std::fill(out.begin(), out.end(), int16_t(0));
}

void OutputStage::limit(std::span<const float> mix, std::span<int16_t> out) {
  for (size_t i = 0; i < mix.size(); i += 2) {
    float left = mix[i];
    float right = mix[i + 1];
    const float peak = std::max(std::abs(left), std::abs(right));
    if (peak > kCeiling) {
      counts_.overFullScale += (std::abs(left) > kCeiling) + (std::abs(right) > kCeiling);
      cut_ = std::max(cut_, 1.0f - kCeiling / peak);
      hold_ = kHoldFrames;
    }
    if (cut_ > 0.0f) {
      const float gain = 1.0f - cut_;
      left *= gain;
      right *= gain;
      counts_.limited += 2;
      if (hold_ > 0) {
        --hold_;
      } else {
        cut_ *= kRelease;
        if (cut_ < 1e-4f) cut_ = 0.0f;
      }
    }
    out[i] = toInt16(left);
    out[i + 1] = toInt16(right);
  }
}

}  // namespace pc
