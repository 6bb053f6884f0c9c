#include "platform/audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/audio/polyphase_filter.h"
#include "platform/audio/simd.h"

namespace pc {
namespace {

// A designed filter's frequency response: all its taps as one kernel at `phases` times the
// input rate, each in its place relative to the output frame it serves. Row k serves output
// frames k, k + phases, ..., whose centre lies p / phases of an input frame past tap
// taps / 2 - 1 (p = k * step mod phases): tap t lies p / phases + taps / 2 - 1 - t input
// frames before it.
class Response {
 public:
  explicit Response(const PolyphaseFilter& f) : inRate_(f.inRate), phases_(f.phases) {
    const size_t taps = size_t(f.taps);
    kernel_.assign(size_t(f.phases) * taps, 0.0);
    // Indexed by that distance in 1/phases of an input frame, plus taps / 2 frames.
    for (uint32_t k = 0; k < f.phases; ++k) {
      const auto phase = size_t(uint64_t(k) * f.step % f.phases);
      for (size_t t = 0; t < taps; ++t) {
        kernel_[phase + f.phases * (taps - 1 - t)] = f.coefficients[k * taps + t];
      }
    }
  }

  // The gain at `hz`, in dB (the sum of the kernel's phasors, by Horner's rule).
  double db(double hz) const {
    const double w = 2 * std::numbers::pi * hz / (double(phases_) * inRate_);
    const double zr = std::cos(w), zi = -std::sin(w);
    double sr = 0, si = 0;
    for (const double c : kernel_) {
      const double r = sr * zr - si * zi + c;
      si = sr * zi + si * zr;
      sr = r;
    }
    return 20 * std::log10(std::hypot(sr, si) / phases_);
  }

 private:
  double inRate_;
  uint32_t phases_;
  std::vector<double> kernel_;
};

TEST(PolyphaseFilter, MeetsItsPassbandAndStopbandFigures) {
  using F = PolyphaseFilter;
  struct Case {
    double in, out;
    double stopbandDb;  // the figure this ratio meets
  };
  // The card's rates to 48 kHz (617400 / N for 14 to 32 voices), other rates up, and rates
  // down (the web page's sound goes from 48 kHz to the context's rate), some with few phases.
  const Case cases[] = {
      {617400.0 / 14, 48000, F::kStopbandDb},  {617400.0 / 20, 48000, F::kStopbandDb},
      {617400.0 / 21, 48000, F::kStopbandDb},  {617400.0 / 32, 48000, F::kStopbandDb},
      {11025, 48000, F::kStopbandDb},          {48000, 88200, F::kStopbandDb},
      {8000, 48000, F::kStopbandAnyRatioDb},   {32000, 48000, F::kStopbandAnyRatioDb},
      {48000, 96000, F::kStopbandAnyRatioDb},  {48000, 44100, F::kStopbandAnyRatioDb},
      {48000, 32000, F::kStopbandAnyRatioDb},  {96000, 48000, F::kStopbandAnyRatioDb},
      {192000, 48000, F::kStopbandAnyRatioDb}, {48000, 48000, F::kStopbandAnyRatioDb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " Hz to " << c.out << " Hz");
    const auto filter = PolyphaseFilter::design(c.in, c.out);
    if (c.stopbandDb == F::kStopbandDb) {
      EXPECT_GE(filter->phases, F::kManyPhases);
      EXPECT_LT(c.in, c.out);
    }
    const Response response(*filter);
    const double lower = std::min(c.in, c.out);
    // Steps of 1/500 of the lower rate: the stopband's lobes are 1/16 of it apart.
    constexpr double kStep = 0.002;
    double low = 0, high = -1000;
    for (double x = 0; x <= F::kPassbandEdge + 1e-9; x += kStep) {
      const double db = response.db(x * lower);
      low = std::min(low, db);
      high = std::max(high, db);
    }
    EXPECT_GE(low, F::kPassbandLowDb);
    EXPECT_LE(high, F::kPassbandHighDb);
    // The ripple is the design's, not a loss: the gain reaches nearly both bounds.
    EXPECT_LT(low, F::kPassbandLowDb / 2);
    EXPECT_GT(high, F::kPassbandHighDb / 2);
    // Up to where the design ends, or the kernel's own Nyquist frequency where few phases
    // sample it (above it the response repeats).
    const double top = std::min(F::kStopbandMeasuredTo, filter->phases * c.in / 2 / lower);
    double stopband = -1000;
    for (double x = F::kStopbandEdge; x <= top; x += kStep) {
      stopband = std::max(stopband, response.db(x * lower));
    }
    if (top > F::kStopbandEdge) {
      EXPECT_LE(stopband, c.stopbandDb);
    }
  }
}

// Input with every sort of sample: a tone, noise up to twice full scale, silence and a
// stretch of zeros of both signs.
std::vector<float> awkwardInput(size_t frames) {
  std::vector<float> input(frames * 2);
  uint32_t seed = 12345;
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = float(int32_t(seed) >> 8) / float(1 << 22);  // within +-2
    const float tone = float(0.7 * std::sin(double(i) * 0.031));
    const bool quiet = i % 1500 > 1200;
    input[2 * i] = quiet ? 0.0f : tone + 0.1f * noise;
    input[2 * i + 1] = quiet ? (i % 2 ? -0.0f : 0.0f) : noise;
  }
  return input;
}

TEST(Resampler, EveryLevelOfSimdGivesThePlainLoopsBits) {
  const SimdLevel best = bestSimdLevel();
  if (best == SimdLevel::kPlain) GTEST_SKIP() << "the processor has no SIMD level to compare";
  const SimdLevel levels[] = {SimdLevel::kSse2, SimdLevel::kAvx, SimdLevel::kAvx2};
  // Rows of 16 (the common one, unrolled), 24, 32 and 40 taps; a table of rows a multiple of
  // four long and others, which AVX's four frames at a time end differently.
  const std::pair<double, double> ratios[] = {
      {44100, 48000}, {617400.0 / 32, 48000}, {8000, 48000},  {48000, 44100},
      {96000, 48000}, {48000, 22050},         {48000, 48000}, {617400.0 / 17, 48000}};
  const std::vector<float> input = awkwardInput(6000);
  for (const auto& [in, out] : ratios) {
    const auto filter = PolyphaseFilter::design(in, out);
    auto run = [&](SimdLevel level) {
      Resampler r(filter, level);
      std::vector<float> frames;
      // In uneven pieces, so that each loop stops and resumes at every point of its blocks.
      constexpr size_t kPieces[] = {1, 3, 7, 64, 97, 255, 2, 5};
      for (size_t at = 0, i = 0; at < input.size(); ++i) {
        const size_t piece = std::min(2 * kPieces[i % std::size(kPieces)], input.size() - at);
        const auto x = r.process(std::span<const float>(input).subspan(at, piece));
        frames.insert(frames.end(), x.begin(), x.end());
        at += piece;
      }
      const auto x = r.drain();
      frames.insert(frames.end(), x.begin(), x.end());
      return frames;
    };
    const std::vector<float> plain = run(SimdLevel::kPlain);
    ASSERT_GT(plain.size(), 2000u);
    for (const SimdLevel level : levels) {
      if (level > best) continue;  // the processor lacks it
      SCOPED_TRACE(testing::Message() << in << " Hz to " << out << " Hz, level " << int(level));
      const std::vector<float> vector = run(level);
      ASSERT_EQ(vector.size(), plain.size());
      EXPECT_EQ(std::memcmp(vector.data(), plain.data(), plain.size() * sizeof(float)), 0)
          << "the frames differ";
    }
  }
}

}  // namespace
}  // namespace pc
