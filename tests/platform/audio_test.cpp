#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/audio/resampler.h"
#include "platform/audio/timeline.h"
#include "platform/machine.h"

namespace pc {
namespace {

// `length` of a sine of the given amplitude (1.0: full scale) from a source at `sourceRate`.
struct Recording {
  std::vector<int16_t> frames;
  AudioTimeline::OutputCounts counts;
};

Recording record(double sourceRate, Time length, double amplitude = 10000.0 / 32768,
                 Time flushInterval = AudioTimeline::kFlushInterval) {
  Machine m;
  m.audio().setFlushInterval(flushInterval);
  std::vector<int16_t> out;
  m.audio().setSink([&](std::span<const int16_t> frames) {
    out.insert(out.end(), frames.begin(), frames.end());
  });
  uint64_t n = 0;
  m.audio().addSource(sourceRate, [&](std::span<float> frames) {
    for (size_t i = 0; i < frames.size(); i += 2, ++n) {
      frames[i] = frames[i + 1] =
          float(amplitude * std::sin(double(n) * 2 * std::numbers::pi * 440 / sourceRate));
    }
  });
  m.waitUntil(length);
  m.audio().flush();
  return {out, m.audio().outputCounts()};
}

int peakOf(const std::vector<int16_t>& x, size_t from) {
  int peak = 0;
  for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::abs(int(x[i])));
  return peak;
}

TEST(AudioTimeline, OutputFollowsVirtualTimeAtTheOutputRateTheSameOnEveryRun) {
  for (double rate : {22050.0, 44100.0, 31250.0, 19293.75, 8000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    const auto first = record(rate, kPicosPerSecond).frames;
    const auto second = record(rate, kPicosPerSecond).frames;
    EXPECT_TRUE(first == second) << "two runs differ";
    // A second of virtual time is 48,000 frames, less the few the filter waits for: 8
    // source frames.
    EXPECT_LE(double(first.size()) / 2, 48000.0);
    EXPECT_GE(double(first.size()) / 2, 48000.0 - 48000.0 * 8 / std::min(rate, 48000.0) - 2);
    EXPECT_NEAR(peakOf(first, first.size() / 2), 10000, 20);
  }
}

TEST(AudioTimeline, BiggerBlocksGiveTheSameFrames) {
  // A tone that the limiter turns down, handed out every 10 ms and every 100 ms.
  const Recording usual = record(19293.75, kPicosPerSecond, 1.5);
  const Recording big = record(19293.75, kPicosPerSecond, 1.5, 100 * kPicosPerMilli);
  EXPECT_GT(usual.counts.limited, 0u);
  EXPECT_TRUE(usual.frames == big.frames);
}

TEST(AudioTimeline, TheLimiterActsOnlyBeyondFullScale) {
  struct Case {
    double amplitude, peak;
    bool limits;
  };
  for (const Case c : {Case{0.5, 16384, false}, Case{0.99, 32440, false}, Case{1.6, 32767, true},
                       Case{8.0, 32767, true}}) {
    SCOPED_TRACE(c.amplitude);
    const Recording r = record(44100, kPicosPerSecond / 2, c.amplitude);
    const auto& out = r.frames;
    EXPECT_EQ(r.counts.samples, out.size());
    EXPECT_EQ(r.counts.overFullScale > 0, c.limits);
    EXPECT_EQ(r.counts.limited > 0, c.limits);
    EXPECT_NEAR(peakOf(out, out.size() / 2), c.peak, c.peak * 0.002);
    // Limited, a steady tone keeps its shape: it is turned down at its first peak, not held
    // at full scale at every one as clipping would (hundreds of samples here).
    int held = 0;
    for (size_t i = 2; i < out.size(); i += 2) held += out[i] == out[i - 2] && out[i] == 32767;
    EXPECT_LE(held, 32);
  }
}

TEST(AudioTimeline, SourcesJoiningAndLeavingAreSummedInTheirOwnStretches) {
  // Steady levels: 0.1 from the start, 0.2 joining at 0.3 s (the first source is then a
  // filter's wait behind, so the new one begins past what is mixed) and the first leaving
  // at 0.6 s.
  Machine m;
  std::vector<int16_t> out;
  m.audio().setSink([&](std::span<const int16_t> frames) {
    out.insert(out.end(), frames.begin(), frames.end());
  });
  auto level = [](float v) {
    return [v](std::span<float> frames) { std::fill(frames.begin(), frames.end(), v); };
  };
  const int first = m.audio().addSource(44100, level(0.1f));
  m.waitUntil(3 * kPicosPerSecond / 10);
  m.audio().addSource(31250, level(0.2f));
  m.waitUntil(6 * kPicosPerSecond / 10);
  m.audio().removeSource(first);
  m.waitUntil(kPicosPerSecond);
  m.audio().flush();
  ASSERT_GE(out.size(), 2u * 47000);
  auto at = [&](double seconds) { return int(out[size_t(seconds * 48000) * 2]); };
  EXPECT_NEAR(at(0.2), 3277, 2);
  EXPECT_NEAR(at(0.45), 9830, 2);
  EXPECT_NEAR(at(0.8), 6554, 2);
}

TEST(Resampler, APlannedFilterGivesTheFramesOfADesignedOneAndWaitsForSoundToDesignItsTaps) {
  struct Case {
    double in, out;
    size_t silent, sounding;  // input frames of silence, then of a tone
  };
  for (const Case c :
       {Case{44100, 48000, 0, 3000}, Case{44100, 48000, 7, 3000}, Case{19293.75, 48000, 1000, 2000},
        Case{96000, 48000, 37, 3000}, Case{44100, 48000, 3000, 0}}) {
    SCOPED_TRACE(testing::Message() << c.in << " Hz, " << c.silent << " frames of silence");
    std::vector<float> input((c.silent + c.sounding) * 2, 0.0f);
    for (size_t i = c.silent; i < c.silent + c.sounding; ++i) {
      input[2 * i] = float(0.5 * std::sin(double(i) * 0.05));
      input[2 * i + 1] = float(0.25 * std::cos(double(i) * 0.11));
    }
    const auto planned = PolyphaseFilter::plan(c.in, c.out);
    Resampler designed(PolyphaseFilter::design(c.in, c.out)), lazy(planned);
    std::vector<float> a, b;
    // In uneven pieces, as a timeline's flushes cut it.
    for (size_t at = 0; at < input.size(); at += 2 * 97) {
      const auto piece =
          std::span<const float>(input).subspan(at, std::min<size_t>(2 * 97, input.size() - at));
      const auto x = designed.process(piece);
      a.insert(a.end(), x.begin(), x.end());
      const auto y = lazy.process(piece);
      b.insert(b.end(), y.begin(), y.end());
    }
    EXPECT_EQ(planned->designed(), c.sounding > 0);
    const auto x = designed.drain();
    a.insert(a.end(), x.begin(), x.end());
    const auto y = lazy.drain();
    b.insert(b.end(), y.begin(), y.end());
    EXPECT_GT(a.size(), 0u);
    EXPECT_TRUE(a == b) << "the frames differ";
  }
}

}  // namespace
}  // namespace pc
