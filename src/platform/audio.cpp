#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARV_AUDIO_AVX 1
#endif

namespace pc {

namespace {

// The low-pass kernel, in frames of the lower rate: h(t) = sum of kKernel[m] cos(pi m t / 8)
// for |t| < 8, zero beyond. Its coefficients are a weighted least-squares fit of a response
// of 1 from 0 to 0.4 of the lower rate (80 % of its Nyquist frequency) and 0 from 0.6 to 6
// times it, with h(8) = 0; the passband up to 0.15 weighs 300 times the rest of it, and the
// stopband's weights are refined by Lawson's iteration (20 rounds) until its error is nearly
// even (scripts/design-kernel prints them). The result: flat within 0.004 dB to 0.15 of the
// rate, within -0.31 and +0.10 dB to 0.4, everything from 0.6 on at least 73 dB down (a
// Kaiser-windowed sinc this short stays near 60 dB). The response is a sum of sinc lobes at
// m / 16 of the rate: terms beyond 12 add nothing that matters.
constexpr double kKernel[] = {
    6.2500000000e-02, 1.2495325852e-01,  1.2497747837e-01, 1.2523333087e-01, 1.2544650681e-01,
    1.2415957297e-01, 1.2595533934e-01,  9.7171564337e-02, 3.4840282510e-02, 2.7820903562e-03,
    6.8422799308e-07, -2.8013127753e-05, 2.3372059360e-05,
};
constexpr double kKernelHalfWidth = 8;  // frames of the lower rate either side

// Ratios are taken as fractions with at most this many phases; every rate a device of the
// machine uses (the card's 617400 / N, whole rates in Hz) is exact well below it.
constexpr uint32_t kMaxPhases = 4096;

// The limiter: what nothing may exceed; how long it holds its level after the last frame
// that went beyond (50 ms, longer than a cycle of any bass note, so a steady loud note is
// turned down once rather than at every peak); and how fast it lets go after that (a time
// constant of 100 ms at 48 kHz).
constexpr float kCeiling = 32767.0f / 32768.0f;
constexpr int kHoldFrames = AudioTimeline::kOutputRate / 20;
constexpr float kRelease = 0.99979169f;

// The best fraction numerator / denominator for `ratio` with a denominator up to `limit`,
// from its continued fraction.
std::pair<uint32_t, uint32_t> fractionOf(double ratio, uint32_t limit) {
  uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = ratio;
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(x);
    const uint64_t h2 = uint64_t(a) * h1 + h0;
    const uint64_t k2 = uint64_t(a) * k1 + k0;
    if (k2 > limit || h2 > UINT32_MAX) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double rest = x - a;
    if (rest < 1e-9 || std::abs(double(h1) / double(k1) - ratio) < 1e-12 * ratio) break;
    x = 1 / rest;
  }
  if (k1 == 0) return {uint32_t(std::max(1.0, std::round(ratio))), 1};
  return {uint32_t(std::max<uint64_t>(h1, 1)), uint32_t(k1)};
}

// One output frame: the row of taps over both channels' input. Eight partial sums a channel
// (two chains of additions, which halves their wait on each other), added together in the
// same order with and without SSE, so that every build computes the same frames. (A row
// length fixed at compile time, for the common one, lets the loop unroll.)
template <int kFixed = 0>
[[gnu::always_inline]] inline void convolve(const float* taps, const float* left,
                                            const float* right, int count, float* out) {
  if constexpr (kFixed > 0) count = kFixed;
#if defined(__SSE2__)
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
#else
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
#endif
}

// Rounds to nearest and saturates. Adding 1.5 * 2^23 leaves the rounded integer in the low
// mantissa bits, which keeps the loop free of calls and branches.
int16_t toInt16(float x) {
  const float shifted = std::clamp(x * 32768.0f, -32768.0f, 32767.0f) + 12582912.0f;
  int32_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return int16_t(bits - 0x4B400000);
}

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

// toInt16 for samples within full scale (the same rounding, to nearest, ties to even), in
// one pass with finding their largest magnitude: beyond full scale the samples written are
// not toInt16's, and the caller writes them again through the limiter.
float toInt16WithPeak(const float* x, int16_t* out, size_t n) {
  size_t i = 0;
  float peak = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 m0 = _mm_setzero_ps(), m1 = m0;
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
  peak = _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
#endif
  for (; i < n; ++i) {
    peak = std::max(peak, std::abs(x[i]));
    out[i] = toInt16(x[i]);
  }
  return peak;
}

#if defined(TARV_AUDIO_AVX)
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
  return std::max(peak, toInt16WithPeak(x + i, out + i, n - i));
}
#endif

// Every output frame the input completes, by the fastest loop the processor has. Out of
// line: the web edition compiles a function at its first call, and this one is called only
// once there is sound.
[[gnu::noinline]] float* produceAll(const PolyphaseFilter& f, const float* left, const float* right,
                                    size_t available, Cursor& c, float* next,
                                    [[maybe_unused]] bool avx) {
  constexpr int kCommon = PolyphaseFilter::kTapsAtLowerRate;
  const bool common = f.taps == kCommon;
#if defined(TARV_AUDIO_AVX)
  if (avx) {
    return common ? produceAvx<kCommon>(f, left, right, available, c, next)
                  : produceAvx<0>(f, left, right, available, c, next);
  }
#endif
  return common ? produce<convolve<kCommon>>(f, left, right, available, c, next)
                : produce<convolve<>>(f, left, right, available, c, next);
}

}  // namespace

// ---- The filter

std::shared_ptr<PolyphaseFilter> PolyphaseFilter::design(double inRate, double outRate) {
  auto f = plan(inRate, outRate);
  f->designTaps();
  return f;
}

std::shared_ptr<PolyphaseFilter> PolyphaseFilter::plan(double inRate, double outRate) {
  auto f = std::make_shared<PolyphaseFilter>();
  f->inRate = inRate;
  f->outRate = outRate;
  const auto [step, phases] = fractionOf(inRate / outRate, kMaxPhases);
  f->step = step;
  f->phases = phases;
  // The taps span the same time at the lower rate whichever way the ratio goes.
  const double lower = std::min(inRate, outRate);
  f->taps = 8 * int(std::ceil(kTapsAtLowerRate * inRate / lower / 8));
  f->advances.resize(phases);
  for (uint32_t k = 0; k < phases; ++k) {
    const auto p = uint32_t(uint64_t(k) * step % phases);
    // From phase p the next frame lies step / phases input frames on, and one more where the
    // fractions carry.
    f->advances[k] = step / phases + (p + step % phases >= phases);
  }
  return f;
}

void PolyphaseFilter::designTaps() {
  const double lower = std::min(inRate, outRate);
  const auto width = size_t(taps);  // taps a row
  const int half = taps / 2;
  // The kernel's angle pi t / 8 per input frame (t in frames of the lower rate), and how far
  // from a row's centre it reaches.
  const double stepAngle = std::numbers::pi * (lower / inRate) / kKernelHalfWidth;
  const double reach = kKernelHalfWidth * inRate / lower;
  // cos(m a) for each term by the recurrence cos(m a) = 2 cos a cos((m - 1) a) - cos((m - 2) a),
  // and cos a from the sum formula over the row's first angle and the taps' steps: a sine or
  // cosine for every tap would take longer than much of a render.
  std::vector<double> sinStep(width), cosStep(width), h(width);
  for (size_t t = 0; t < width; ++t) {
    sinStep[t] = std::sin(stepAngle * double(t));
    cosStep[t] = std::cos(stepAngle * double(t));
  }
  coefficients.resize(size_t(phases) * width);
  // Row k serves output frame k of each period of `phases` frames, whose phase is
  // k * step mod phases: the rows lie in the order they are used, so the resampler reads the
  // table straight through instead of jumping about in it. The kernel is even, so phase
  // phases - p is phase p's row backwards: the first pass computes phases up to half, the
  // second mirrors them.
  std::vector<uint32_t> rowOfPhase(phases);
  for (uint32_t k = 0; k < phases; ++k) rowOfPhase[uint32_t(uint64_t(k) * step % phases)] = k;
  auto row = [&](uint32_t p) { return coefficients.data() + size_t(rowOfPhase[p]) * width; };
  for (uint32_t p = 0; p <= phases / 2; ++p) {
    // Tap t lies d0 - t input frames from the output frame's centre.
    const double d0 = double(p) / phases + half - 1;
    const double sin0 = std::sin(stepAngle * d0), cos0 = std::cos(stepAngle * d0);
    double sum = 0;
    for (size_t t = 0; t < width; ++t) {
      const double d = d0 - double(t);
      double value = 0;
      if (std::abs(d) < reach) {
        const double c1 = cos0 * cosStep[t] + sin0 * sinStep[t];  // cos(stepAngle * d)
        double before = 1, current = c1;
        value = kKernel[0] + kKernel[1] * c1;
        for (size_t m = 2; m < std::size(kKernel); ++m) {
          const double next = 2 * c1 * current - before;
          before = current;
          current = next;
          value += kKernel[m] * current;
        }
      }
      h[t] = value;
      sum += value;
    }
    float* out = row(p);
    for (size_t t = 0; t < width; ++t) out[t] = float(h[t] / sum);
  }
  for (uint32_t p = phases / 2 + 1; p < phases; ++p) {
    const float* mirror = row(phases - p);
    float* out = row(p);
    for (size_t t = 0; t < width; ++t) out[t] = mirror[width - 1 - t];
  }
}

// ---- The resampler

Resampler::Resampler(std::shared_ptr<PolyphaseFilter> filter) : filter_(std::move(filter)) {
#if defined(TARV_AUDIO_AVX)
  avx_ = __builtin_cpu_supports("avx");
#endif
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
    next = produceAll(f, left_.data(), right_.data(), available, c, next, avx_);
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

// ---- The timeline

struct AudioTimeline::Source {
  std::string name;
  double rate = 0;
  Render render;
  std::unique_ptr<Resampler> resampler;
  Time since = 0;              // when the current rate took effect
  Time syncedAt = -1;          // the time of the last sync: nothing more is due then
  uint64_t renderedSince = 0;  // source frames rendered since then
  uint64_t outputCursor = 0;   // the output frame the next resampled frame lands on
  // Frames rendered and not yet resampled: the first `pending` floats. Resampling waits for
  // the flush, since a device syncs at every change and often renders a frame or none; the
  // resampler gives the same frames whichever way its input is cut.
  std::vector<float> rendered;
  size_t pending = 0;
};

AudioTimeline::AudioTimeline(Machine& machine) : machine_(machine) {
#if defined(TARV_AUDIO_AVX)
  avx2_ = __builtin_cpu_supports("avx2");
#endif
  scheduleFlush();
}

AudioTimeline::~AudioTimeline() = default;

uint64_t AudioTimeline::outputFrameAt(Time t) const {
  return uint64_t(__int128(t) * kOutputRate / kPicosPerSecond);
}

std::shared_ptr<PolyphaseFilter> AudioTimeline::filterFor(double rate) {
  auto& filter = filters_[rate];
  if (!filter) filter = PolyphaseFilter::plan(rate, kOutputRate);
  return filter;
}

int AudioTimeline::addSource(std::string name, double rate, Render render) {
  auto s = std::make_unique<Source>();
  s->name = std::move(name);
  s->rate = rate;
  s->render = std::move(render);
  s->resampler = std::make_unique<Resampler>(filterFor(rate));
  s->since = machine_.now();
  s->outputCursor = std::max(outputFrameAt(machine_.now()), framesOut_);
  const int id = nextId_++;
  sources_[id] = std::move(s);
  return id;
}

void AudioTimeline::addToMix(Source& s, std::span<const float> frames) {
  const uint64_t start = s.outputCursor;
  const uint64_t end = start + frames.size() / 2;
  s.outputCursor = end;
  // Frames that arrive after they were handed out are dropped.
  if (end <= framesOut_) return;
  const uint64_t late = start < framesOut_ ? framesOut_ - start : 0;
  const float* in = frames.data() + late * 2;
  const size_t count = frames.size() - size_t(late) * 2;
  const size_t at = size_t(start + late - framesOut_) * 2;
  // Where no source has mixed yet the frames are the sum as they are; a gap before them is
  // silence.
  if (mix_.size() < at) mix_.resize(at, 0.0f);
  const size_t overlap = std::min(count, mix_.size() - at);
  float* mix = mix_.data() + at;
  for (size_t i = 0; i < overlap; ++i) mix[i] += in[i];
  mix_.insert(mix_.end(), in + overlap, in + count);
}

void AudioTimeline::syncSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  Source& s = *it->second;
  // Devices sync before every change, often many times at one instant (a sample upload).
  if (s.syncedAt == machine_.now()) return;
  s.syncedAt = machine_.now();
  const Time elapsed = machine_.now() - s.since;
  const uint64_t due = uint64_t(double(elapsed) * s.rate / double(kPicosPerSecond));
  if (due <= s.renderedSince) return;
  const size_t floats = size_t(due - s.renderedSince) * 2;
  // The buffer only grows: a render writes every float it is given.
  if (s.rendered.size() < s.pending + floats) {
    s.rendered.resize(std::max(s.pending + floats, 2 * s.rendered.size()));
  }
  s.render(std::span<float>(s.rendered.data() + s.pending, floats));
  s.pending += floats;
  s.renderedSince = due;
}

void AudioTimeline::resampleRendered(Source& s) {
  if (s.pending == 0) return;
  addToMix(s, s.resampler->process(std::span<const float>(s.rendered.data(), s.pending)));
  s.pending = 0;
}

void AudioTimeline::setSourceRate(int id, double rate) {
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second->rate == rate) return;
  syncSource(id);
  Source& s = *it->second;
  resampleRendered(s);
  addToMix(s, s.resampler->drain());  // what the old rate still holds
  s.rate = rate;
  s.resampler = std::make_unique<Resampler>(filterFor(rate));
  s.since = machine_.now();
  s.renderedSince = 0;
}

void AudioTimeline::removeSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  syncSource(id);
  resampleRendered(*it->second);
  addToMix(*it->second, it->second->resampler->drain());
  sources_.erase(it);
}

void AudioTimeline::flush() {
  for (auto& [id, s] : sources_) {
    syncSource(id);
    resampleRendered(*s);
  }
  // Output is final up to the point every source has reached, and never beyond now.
  uint64_t ready = outputFrameAt(machine_.now());
  for (auto& [id, s] : sources_) ready = std::min(ready, s->outputCursor);
  if (ready <= framesOut_) return;
  const size_t frames = size_t(ready - framesOut_);
  counts_.samples += frames * 2;
  // With no source and nothing left to hand out, the output is silence: a machine whose
  // program never sounds anything (most tests, every fuzz input) mixes nothing.
  if (sources_.empty() && mix_.empty() && limiterGain_ == 1.0f) {
    framesOut_ = ready;
    if (sink_) {
      out_.assign(frames * 2, 0);
      sink_(out_);
    }
    return;
  }
  if (mix_.size() < frames * 2) mix_.resize(frames * 2, 0);
  out_.resize(frames * 2);
  // The output stage's limiter turns the level down at once when a frame would go beyond
  // full scale, holds it and lets it recover slowly; otherwise it leaves the sound alone,
  // and a block within full scale with the limiter at rest is only rounded.
#if defined(TARV_AUDIO_AVX)
  const auto rounded = avx2_ ? toInt16WithPeakAvx2 : toInt16WithPeak;
#else
  const auto rounded = toInt16WithPeak;
#endif
  if (limiterGain_ != 1.0f || rounded(mix_.data(), out_.data(), frames * 2) > kCeiling) {
    limit(frames);
  }
  mix_.erase(mix_.begin(), mix_.begin() + long(frames * 2));
  framesOut_ = ready;
  if (sink_) sink_(out_);
}

void AudioTimeline::limit(size_t frames) {
  for (size_t i = 0; i < frames * 2; i += 2) {
    float left = mix_[i];
    float right = mix_[i + 1];
    const float peak = std::max(std::abs(left), std::abs(right));
    if (peak > kCeiling) {
      counts_.overFullScale += (std::abs(left) > kCeiling) + (std::abs(right) > kCeiling);
      limiterGain_ = std::min(limiterGain_, kCeiling / peak);
      limiterHold_ = kHoldFrames;
    }
    if (limiterGain_ < 1.0f) {
      left *= limiterGain_;
      right *= limiterGain_;
      counts_.limited += 2;
      if (limiterHold_ > 0) {
        --limiterHold_;
      } else {
        limiterGain_ = 1.0f - (1.0f - limiterGain_) * kRelease;
        if (limiterGain_ > 0.9999f) limiterGain_ = 1.0f;
      }
    }
    out_[i] = toInt16(left);
    out_[i + 1] = toInt16(right);
  }
}

void AudioTimeline::scheduleFlush() {
  machine_.schedule(machine_.now() + flushInterval_, [this] {
    flush();
    scheduleFlush();
  });
}

}  // namespace pc
