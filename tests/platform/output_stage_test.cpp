#include "platform/audio/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/simd.h"

namespace pc {
namespace {

constexpr size_t kMsFrames = OutputStage::kRate / 1000;

// The stage's output for `mix`, handed over in blocks of `block` frames as the timeline does.
std::vector<int16_t> convert(OutputStage& stage, const std::vector<float>& mix, size_t block) {
  std::vector<int16_t> out(mix.size());
  for (size_t at = 0; at < mix.size(); at += 2 * block) {
    const size_t n = std::min(2 * block, mix.size() - at);
    stage.convert(std::span<const float>(mix).subspan(at, n),
                  std::span<int16_t>(out).subspan(at, n));
  }
  return out;
}

// A steady level on both channels with one frame at `peak` in the left, `at` frames in.
std::vector<float> levelWithPeak(float level, float peak, size_t at, size_t frames) {
  std::vector<float> mix(2 * frames, level);
  mix[2 * at] = peak;
  return mix;
}

TEST(OutputStage, TheLimiterTurnsDownAtOnceHoldsFor50MsAndRecoversIn100Ms) {
  // Half scale, and one frame at twice full scale: the gain goes to just below 1/2 for that
  // frame on, stays there for the hold, then its distance from 1 shrinks by 1/e every release
  // time constant.
  constexpr size_t kPeakAt = 1000;
  const std::vector<float> mix = levelWithPeak(0.5f, 2.0f, kPeakAt, 2 * OutputStage::kRate);
  OutputStage stage(SimdLevel::kPlain);
  const std::vector<int16_t> out = convert(stage, mix, 480);
  auto left = [&](size_t frame) { return out[2 * frame]; };
  auto gainAt = [&](size_t frame) { return double(out[2 * frame + 1]) / 16384; };
  // Untouched before; the peak itself lands on full scale, not beyond it or clipped flat.
  EXPECT_EQ(left(kPeakAt - 1), 16384);
  EXPECT_EQ(left(kPeakAt), 32767);
  const double held = gainAt(kPeakAt);
  EXPECT_NEAR(held, 0.5, 1.0 / 16384);
  const size_t holdEnd = kPeakAt + OutputStage::kHoldMs * kMsFrames;
  for (const size_t frame : {kPeakAt + 1, kPeakAt + 100, holdEnd - 1, holdEnd}) {
    EXPECT_EQ(gainAt(frame), held) << frame - kPeakAt << " frames after the peak";
  }
  EXPECT_GT(gainAt(holdEnd + 1), held) << "still held past the hold";
  // The release: 1 - (1 - held) e^(-t / 100 ms).
  for (const double constants : {0.5, 1.0, 2.0, 4.0}) {
    const size_t frame = holdEnd + size_t(constants * OutputStage::kReleaseMs * kMsFrames);
    EXPECT_NEAR(gainAt(frame), 1 - (1 - held) * std::exp(-constants), 2.0 / 16384)
        << constants << " time constants into the release";
  }
  EXPECT_EQ(stage.counts().overFullScale, 1u);
  EXPECT_EQ(stage.counts().samples, mix.size());
}

TEST(OutputStage, APeakDuringTheHoldStartsItAgainAndALowerOneDoesNotTurnDownFurther) {
  // A second peak, lower than the first, 30 ms after it: the gain stays as the first set it,
  // for 50 ms from the second.
  constexpr size_t kFirst = 1000, kSecond = kFirst + 30 * kMsFrames;
  std::vector<float> mix = levelWithPeak(0.5f, 2.0f, kFirst, OutputStage::kRate);
  mix[2 * kSecond] = 1.5f;
  OutputStage stage(SimdLevel::kPlain);
  const std::vector<int16_t> out = convert(stage, mix, 480);
  const int16_t held = out[2 * kFirst + 1];
  const size_t holdEnd = kSecond + OutputStage::kHoldMs * kMsFrames;
  EXPECT_EQ(out[2 * kSecond + 1], held);
  EXPECT_EQ(out[2 * holdEnd + 1], held);
  EXPECT_GT(out[2 * holdEnd + 3], held);
  EXPECT_EQ(stage.counts().overFullScale, 2u);
}

TEST(OutputStage, TheLimiterComesBackToRestAfterCutsOfAnyDepth) {
  // From a cut of 1 - 1/peak, the release takes ln(cut / 1e-4) time constants to rest: under
  // a second even after a peak of 64 times full scale. Then the sound passes untouched.
  for (const float peak : {1.01f, 2.0f, 8.0f, 64.0f}) {
    OutputStage stage(SimdLevel::kPlain);
    const std::vector<float> mix = levelWithPeak(0.25f, peak, 100, 2 * OutputStage::kRate);
    const std::vector<int16_t> out = convert(stage, mix, 480);
    EXPECT_TRUE(stage.atRest()) << "peak " << peak;
    EXPECT_EQ(out[out.size() - 2], 8192) << "peak " << peak;
    const uint64_t limited = stage.counts().limited;
    convert(stage, std::vector<float>(2 * 4800, 0.25f), 480);
    EXPECT_EQ(stage.counts().limited, limited) << "peak " << peak;
  }
}

// Samples of every kind: within full scale, exact halves of a step (ties), negative zero, and
// now and then one at or just beyond full scale (32768 rounds beyond 32767), each in another
// place of a block of sixteen, and far enough apart for the limiter to come to rest in
// between: the block that holds one goes through the limiter only if its peak is found.
std::vector<float> awkwardMix(size_t frames) {
  std::vector<float> mix(2 * frames);
  uint32_t seed = 777;
  for (size_t i = 0; i < mix.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = float(int32_t(seed) >> 8) / float(1 << 23);  // within +-1
    switch (i % 7) {
      case 0:
        mix[i] = 0.9f * noise;
        break;
      case 1:
        mix[i] = (float(int32_t(seed >> 17) - 16384) + 0.5f) / 32768;
        break;
      case 2:
        mix[i] = i % 3 ? -0.0f : 0.0f;
        break;
      default:
        mix[i] = 0.3f * noise;
    }
  }
  const float loud[] = {1.0f, -1.0f, 32767.5f / 32768, -32767.6f / 32768, 1.00002f};
  for (size_t k = 0, at = 5; at < mix.size(); ++k, at += 5003) mix[at] = loud[k % std::size(loud)];
  return mix;
}

TEST(OutputStage, EveryLevelOfSimdGivesThePlainLoopsSamples) {
  const SimdLevel best = bestSimdLevel();
  if (best == SimdLevel::kPlain) GTEST_SKIP() << "the processor has no SIMD level to compare";
  const std::vector<float> mix = awkwardMix(OutputStage::kRate * 3);
  for (const size_t block : {480u, 4801u, 13u, 77u}) {
    OutputStage plainStage(SimdLevel::kPlain);
    const std::vector<int16_t> plain = convert(plainStage, mix, block);
    ASSERT_GT(plainStage.counts().overFullScale, 50u);
    for (const SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx, SimdLevel::kAvx2}) {
      if (level > best) continue;  // the processor lacks it
      SCOPED_TRACE(testing::Message() << "blocks of " << block << ", level " << int(level));
      OutputStage stage(level);
      EXPECT_TRUE(convert(stage, mix, block) == plain) << "the samples differ";
      EXPECT_EQ(stage.counts().overFullScale, plainStage.counts().overFullScale);
      EXPECT_EQ(stage.counts().limited, plainStage.counts().limited);
    }
  }
}

}  // namespace
}  // namespace pc
