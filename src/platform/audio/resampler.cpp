#include "platform/audio/resampler.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARV_AUDIO_AVX 1
#endif

namespace pc {

namespace {

// One output frame: the row of taps over both channels' input. Eight partial sums a channel
// (two chains of additions, which halves their wait on each other), added together in the
// same order by every loop here, so that every level computes the same frames. (A row
// length fixed at compile time, for the common one, lets the loop unroll.)
template <int kFixed = 0>
[[gnu::always_inline]] inline void convolvePlain(const float* taps, const float* left,
                                                 const float* right, int count, float* out) {
  if constexpr (kFixed > 0) count = kFixed;
  float l[8] = {}, r[8] = {};
  for (int t = 0; t < count; t += 8) {
    for (int j = 0; j < 8; ++j) {
      l[j] += taps[t + j] * left[t + j];
      r[j] += taps[t + j] * right[t + j];
    }
  }
  for (int j = 0; j < 4; ++j) l[j] += l[j + 4], r[j] += r[j + 4];
  out[0] = (l[0] + l[2]) + (l[1] + l[3]);
  out[1] = (r[0] + r[2]) + (r[1] + r[3]);
}

#if defined(__SSE2__)
// The same sums four lanes wide: the two chains are lanes 0-3 and 4-7 of the plain loop.
template <int kFixed = 0>
[[gnu::always_inline]] inline void convolveSse(const float* taps, const float* left,
                                               const float* right, int count, float* out) {
  if constexpr (kFixed > 0) count = kFixed;
  __m128 l0 = _mm_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
  for (int t = 0; t < count; t += 8) {
    const __m128 c0 = _mm_loadu_ps(taps + t), c1 = _mm_loadu_ps(taps + t + 4);
    l0 = _mm_add_ps(l0, _mm_mul_ps(c0, _mm_loadu_ps(left + t)));
    l1 = _mm_add_ps(l1, _mm_mul_ps(c1, _mm_loadu_ps(left + t + 4)));
    r0 = _mm_add_ps(r0, _mm_mul_ps(c0, _mm_loadu_ps(right + t)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(c1, _mm_loadu_ps(right + t + 4)));
  }
  const __m128 l = _mm_add_ps(l0, l1), r = _mm_add_ps(r0, r1);
  // [l0 + l2, r0 + r2, l1 + l3, r1 + r3], then its two halves added.
  const __m128 c = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
  _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_add_ps(c, _mm_movehl_ps(c, c)));
}
#endif

#if defined(TARV_AUDIO_AVX)
// The same sums eight lanes wide: lane j holds what the two SSE chains hold in lanes j and
// j + 4 before they are added, so AVX and SSE give the same bits.
template <int kFixed = 0>
[[gnu::always_inline]] inline __attribute__((target("avx"))) void convolveAvx(
    const float* taps, const float* left, const float* right, int count, float* out) {
  if constexpr (kFixed > 0) count = kFixed;
  __m256 l8 = _mm256_setzero_ps(), r8 = l8;
  for (int t = 0; t < count; t += 8) {
    const __m256 c = _mm256_loadu_ps(taps + t);
    l8 = _mm256_add_ps(l8, _mm256_mul_ps(c, _mm256_loadu_ps(left + t)));
    r8 = _mm256_add_ps(r8, _mm256_mul_ps(c, _mm256_loadu_ps(right + t)));
  }
  const __m128 l = _mm_add_ps(_mm256_castps256_ps128(l8), _mm256_extractf128_ps(l8, 1));
  const __m128 r = _mm_add_ps(_mm256_castps256_ps128(r8), _mm256_extractf128_ps(r8, 1));
  const __m128 c = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r));
  _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_add_ps(c, _mm_movehl_ps(c, c)));
}
#endif

// Where the next output frame stands: its first tap in the input and its row, and how it
// moves on by one output frame.
struct Cursor {
  size_t first;
  uint32_t row;
  [[gnu::always_inline]] inline void advance(const PolyphaseFilter& f) {
    first += f.advances[row];
    if (++row == f.phases) row = 0;
  }
};

using Kernel = void (*)(const float*, const float*, const float*, int, float*);

// Every output frame the input completes, written from `next` on; returns the end.
template <Kernel kKernel>
float* produce(const PolyphaseFilter& f, const float* left, const float* right, size_t available,
               Cursor& cursor, float* next) {
  const size_t taps = size_t(f.taps);
  Cursor c = cursor;
  for (; c.first + taps <= available; next += 2, c.advance(f)) {
    kKernel(f.coefficients.data() + size_t(c.row) * taps, left + c.first, right + c.first,
            int(taps), next);
  }
  cursor = c;
  return next;
}

#if defined(TARV_AUDIO_AVX)
// A row's products summed eight lanes wide, as convolveAvx sums them. The first product
// stands in for 0 plus it, which differs only in the sign of a zero, and a zero's sign is
// lost when the frame is added into the mix.
template <int kFixed>
[[gnu::always_inline]] inline __attribute__((target("avx"))) void laneSumsAvx(
    const float* taps, const float* left, const float* right, int count, __m256& l8, __m256& r8) {
  if constexpr (kFixed > 0) count = kFixed;
  __m256 c = _mm256_loadu_ps(taps);
  l8 = _mm256_mul_ps(c, _mm256_loadu_ps(left));
  r8 = _mm256_mul_ps(c, _mm256_loadu_ps(right));
  for (int t = 8; t < count; t += 8) {
    c = _mm256_loadu_ps(taps + t);
    l8 = _mm256_add_ps(l8, _mm256_mul_ps(c, _mm256_loadu_ps(left + t)));
    r8 = _mm256_add_ps(r8, _mm256_mul_ps(c, _mm256_loadu_ps(right + t)));
  }
}

// Two 8-lane sums a and b reduced to their 4-lane halves added, a's in the low half and b's in
// the high half: [a0 + a4 .. a3 + a7, b0 + b4 .. b3 + b7]. A blend instead of a second
// cross-lane shuffle: the shuffles have one port to go through.
[[gnu::always_inline]] inline __attribute__((target("avx"))) __m256 halvesAdded(__m256 a,
                                                                                __m256 b) {
  return _mm256_add_ps(_mm256_blend_ps(a, b, 0xF0), _mm256_permute2f128_ps(a, b, 0x21));
}

// The same loop compiled for AVX, so that its kernel is inlined. Four frames at a time share
// the additions across lanes that end each frame's sums, in the same pairs as convolveAvx:
// lanes j and j + 4, then (0 + 2) + (1 + 3). They come out as the four frames' interleaved
// samples.
template <int kFixed>
__attribute__((target("avx"))) float* produceAvx(const PolyphaseFilter& f, const float* left,
                                                 const float* right, size_t available,
                                                 Cursor& cursor, float* next) {
  const size_t taps = size_t(f.taps);
  const float* rows = f.coefficients.data();
  const uint32_t* advances = f.advances.data();
  Cursor c = cursor;
  for (;;) {
    // Four rows in a row without wrapping to the first: one frame at a time up to the end of
    // the table.
    if (c.row + 4 > f.phases) {
      if (c.first + taps > available) break;
      convolveAvx<kFixed>(rows + size_t(c.row) * taps, left + c.first, right + c.first, int(taps),
                          next);
      next += 2;
      c.advance(f);
      continue;
    }
    const uint32_t* step = advances + c.row;
    const size_t first1 = c.first + step[0], first2 = first1 + step[1], first3 = first2 + step[2];
    if (first3 + taps > available) {
      // The last few frames the input completes.
      for (; c.first + taps <= available; c.advance(f), next += 2) {
        convolveAvx<kFixed>(rows + size_t(c.row) * taps, left + c.first, right + c.first, int(taps),
                            next);
      }
      break;
    }
    const float* row = rows + size_t(c.row) * taps;
    __m256 l[4], r[4];
    laneSumsAvx<kFixed>(row, left + c.first, right + c.first, int(taps), l[0], r[0]);
    laneSumsAvx<kFixed>(row + taps, left + first1, right + first1, int(taps), l[1], r[1]);
    laneSumsAvx<kFixed>(row + 2 * taps, left + first2, right + first2, int(taps), l[2], r[2]);
    laneSumsAvx<kFixed>(row + 3 * taps, left + first3, right + first3, int(taps), l[3], r[3]);
    // [L0 | L2], [R0 | R2], [L1 | L3], [R1 | R3], each half the lanes j + j + 4.
    const __m256 x0 = halvesAdded(l[0], l[2]), x1 = halvesAdded(r[0], r[2]);
    const __m256 x2 = halvesAdded(l[1], l[3]), x3 = halvesAdded(r[1], r[3]);
    // [L0: 0 + 2, 1 + 3, R0: 0 + 2, 1 + 3 | the same for frame 2], and for frames 1 and 3.
    const __m256 y0 =
        _mm256_add_ps(_mm256_shuffle_ps(x0, x1, 0x44), _mm256_shuffle_ps(x0, x1, 0xEE));
    const __m256 y1 =
        _mm256_add_ps(_mm256_shuffle_ps(x2, x3, 0x44), _mm256_shuffle_ps(x2, x3, 0xEE));
    // [L0, R0, L1, R1 | L2, R2, L3, R3]: (0 + 2) + (1 + 3) for each.
    const __m256 sums =
        _mm256_add_ps(_mm256_shuffle_ps(y0, y1, 0x88), _mm256_shuffle_ps(y0, y1, 0xDD));
    _mm256_storeu_ps(next, sums);
    next += 8;
    c.first = first3 + step[3];
    c.row += 4;
    if (c.row == f.phases) c.row = 0;
  }
  cursor = c;
  return next;
}
#endif

// Every output frame the input completes, by the loop of the level asked for. Out of line:
// the web edition compiles a function at its first call, and this one is called only once
// there is sound.
[[gnu::noinline]] float* produceAll(const PolyphaseFilter& f, const float* left, const float* right,
                                    size_t available, Cursor& c, float* next,
                                    [[maybe_unused]] SimdLevel simd) {
  constexpr int kCommon = PolyphaseFilter::kTapsAtLowerRate;
  const bool common = f.taps == kCommon;
#if defined(TARV_AUDIO_AVX)
  if (simd >= SimdLevel::kAvx) {
    return common ? produceAvx<kCommon>(f, left, right, available, c, next)
                  : produceAvx<0>(f, left, right, available, c, next);
  }
#endif
#if defined(__SSE2__)
  if (simd >= SimdLevel::kSse2) {
    return common ? produce<convolveSse<kCommon>>(f, left, right, available, c, next)
                  : produce<convolveSse<>>(f, left, right, available, c, next);
  }
#endif
  return common ? produce<convolvePlain<kCommon>>(f, left, right, available, c, next)
                : produce<convolvePlain<>>(f, left, right, available, c, next);
}

}  // namespace

Resampler::Resampler(std::shared_ptr<PolyphaseFilter> filter, SimdLevel simd)
    : filter_(std::move(filter)), simd_(simd) {
  reset();
}

std::span<const float> Resampler::process(std::span<const float> in) {
  // While there has been only silence, everything kept is silence and so is every frame
  // made of it, whatever the taps: they are designed when something is to be heard.
  const bool silence =
      !filter_->designed() && std::all_of(in.begin(), in.end(), [](float x) { return x == 0.0f; });
  if (!silence && !filter_->designed()) filter_->designTaps();
  const PolyphaseFilter& f = *filter_;
  const size_t frames = in.size() / 2;
  const size_t had = left_.size();
  left_.resize(had + frames);
  right_.resize(had + frames);
  for (size_t i = 0; i < frames; ++i) {
    left_[had + i] = in[2 * i];
    right_[had + i] = in[2 * i + 1];
  }
  inputFrames_ += frames;
  const size_t taps = size_t(f.taps);
  const size_t available = left_.size();
  // Room for as many frames as the input could complete. The buffer only grows, so that it
  // is not cleared again for every call.
  const size_t room = 2 * size_t(uint64_t(available) * f.phases / f.step + 2);
  if (out_.size() < room) out_.resize(room);
  float* next = out_.data();
  Cursor c{first_, row_};
  if (silence) {
    for (; c.first + taps <= available; next += 2, c.advance(f)) next[0] = next[1] = 0.0f;
  } else {
    next = produceAll(f, left_.data(), right_.data(), available, c, next, simd_);
  }
  const size_t produced = size_t(next - out_.data());
  outputFrames_ += produced / 2;
  first_ = c.first;
  row_ = c.row;
  const size_t used = std::min(first_, left_.size());
  left_.erase(left_.begin(), left_.begin() + long(used));
  right_.erase(right_.begin(), right_.begin() + long(used));
  first_ -= used;
  return {out_.data(), produced};
}

std::span<const float> Resampler::drain() {
  const PolyphaseFilter& f = *filter_;
  // Silence past the end, a frame at a time, until the last frame centred before it is out.
  const std::vector<float> silence(2, 0.0f);
  tail_.clear();
  while (outputFrames_ * f.phases < inputFrames_ * f.step) {
    const uint64_t input = inputFrames_;
    const auto frames = process(silence);
    tail_.insert(tail_.end(), frames.begin(), frames.end());
    inputFrames_ = input;
  }
  // The last piece of silence may have completed frames centred past the end.
  const uint64_t wanted = (inputFrames_ * f.phases + f.step - 1) / f.step;
  if (outputFrames_ > wanted) tail_.resize(tail_.size() - size_t(outputFrames_ - wanted) * 2);
  reset();
  return tail_;
}

void Resampler::reset() {
  const PolyphaseFilter& f = *filter_;
  // Input before the first frame is silence: half the taps before its centre.
  left_.assign(size_t(f.taps / 2 - 1), 0.0f);
  right_.assign(size_t(f.taps / 2 - 1), 0.0f);
  row_ = 0;
  first_ = 0;
  inputFrames_ = 0;
  outputFrames_ = 0;
}

}  // namespace pc
