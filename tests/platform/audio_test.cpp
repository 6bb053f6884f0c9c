#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/machine.h"

namespace pc {
namespace {

std::vector<int16_t> record(double sourceRate, Time length, bool lowLatency) {
  MachineConfig config;
  config.lowLatencyAudio = lowLatency;
  Machine m(config);
  std::vector<int16_t> out;
  m.audio().setSink([&](std::span<const int16_t> frames) {
    out.insert(out.end(), frames.begin(), frames.end());
  });
  uint64_t n = 0;
  m.audio().addSource("sine", sourceRate, [&](std::span<int16_t> frames) {
    for (size_t i = 0; i < frames.size(); i += 2, ++n) {
      frames[i] = frames[i + 1] =
          int16_t(10000 * std::sin(double(n) * 2 * M_PI * 440 / sourceRate));
    }
  });
  m.waitUntil(length);
  m.audio().flush();
  return out;
}

TEST(AudioTimeline, OutputFollowsVirtualTimeAtTheOutputRateTheSameOnEveryRun) {
  struct Mode {
    bool lowLatency;
    double heldBackMs;  // what the resampler may still hold back
  };
  // The window's budget is tight; offline runs may hold back more for cheaper blocks.
  for (const Mode mode : {Mode{true, 15}, Mode{false, 60}})
    for (double rate : {22050.0, 44100.0, 31250.0, 19293.0, 8000.0}) {
      SCOPED_TRACE(rate);
      SCOPED_TRACE(mode.lowLatency);
      const auto first = record(rate, kPicosPerSecond, mode.lowLatency);
      const auto second = record(rate, kPicosPerSecond, mode.lowLatency);
      EXPECT_TRUE(first == second) << "two runs differ";
      // A second of virtual time is 48,000 frames, less what the resampler still holds back.
      EXPECT_NEAR(double(first.size()) / 2, 48000.0, 48.0 * mode.heldBackMs);
      int peak = 0;
      for (size_t i = first.size() / 2; i < first.size(); ++i)
        peak = std::max(peak, std::abs(int(first[i])));
      EXPECT_NEAR(peak, 10000, 300);
    }
}

}  // namespace
}  // namespace pc
