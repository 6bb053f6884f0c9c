#include "audio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine.h"

namespace pc {
namespace {

std::vector<int16_t> record(double sourceRate, Time length) {
  Machine m;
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
  for (double rate : {22050.0, 44100.0, 31250.0, 19293.0, 8000.0}) {
    SCOPED_TRACE(rate);
    const auto first = record(rate, kPicosPerSecond);
    const auto second = record(rate, kPicosPerSecond);
    EXPECT_TRUE(first == second) << "two runs differ";
    // A second of virtual time is 48,000 frames, less what the resampler still holds back,
    // which must stay well inside the window host's latency budget.
    EXPECT_NEAR(double(first.size()) / 2, 48000.0, 48.0 * 15);
    int peak = 0;
    for (size_t i = first.size() / 2; i < first.size(); ++i)
      peak = std::max(peak, std::abs(int(first[i])));
    EXPECT_NEAR(peak, 10000, 300);
  }
}

}  // namespace
}  // namespace pc
