#include "platform/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/audio/timeline.h"
#include "platform/bios.h"
#include "platform/machine.h"

namespace pc {
namespace {

// The left channel of everything the timeline hands out from now on.
struct Recorder {
  std::vector<int16_t> left;
  explicit Recorder(Machine& m) {
    m.audio().setSink([this](std::span<const int16_t> frames) {
      for (size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    });
  }
  // Where the sound is louder than a whisper: first and last sample.
  std::pair<size_t, size_t> audible() const {
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      if (std::abs(left[i]) > 300) {
        first = std::min(first, i);
        last = i;
      }
    }
    return {first, last};
  }
  double hzBetween(size_t from, size_t to) const {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings / 2.0 / (double(to - from) / AudioTimeline::kOutputRate);
  }
};

void tone(Machine& m, uint16_t divisor, uint8_t port61) {
  m.out8(0x43, 0xB6);
  m.out8(kPitChannel2Port, uint8_t(divisor));
  m.out8(kPitChannel2Port, uint8_t(divisor >> 8));
  m.out8(kSystemControlPort, port61);
}

// Channel 2 in mode 3 with the gate and the data bit set sounds the divisor's square wave,
// with soft edges: no sample-to-sample step comes near the ideal square's full swing. Each
// bit alone sounds nothing lasting: the data bit with the gate closed pushes the cone out
// once (a click that fades), the gate alone leaves the speaker at rest.
TEST(Speaker, SoundsTheSquareWaveOfChannelTwoWithSoftEdges) {
  struct Case {
    const char* name;
    uint16_t divisor;
    uint8_t port61;
    double hz;  // 0: silent after the first 20 ms
  };
  for (const Case c :
       {Case{"bell", 1331, 0x03, 896.5}, Case{"low", 5423, 0x03, 220.0},
        Case{"data bit, gate closed", 1331, 0x02, 0}, Case{"gate only", 1331, 0x01, 0}}) {
    SCOPED_TRACE(c.name);
    Machine m;
    Recorder r(m);
    tone(m, c.divisor, c.port61);
    m.waitUntil(m.now() + kPicosPerSecond / 2);
    m.audio().flush();
    ASSERT_GT(r.left.size(), 20000u);
    const size_t settled = AudioTimeline::kOutputRate / 50;
    if (c.hz == 0) {
      int loudest = 0;
      for (size_t i = settled; i < r.left.size(); ++i)
        loudest = std::max(loudest, std::abs(int(r.left[i])));
      EXPECT_LT(loudest, 100);
      continue;
    }
    EXPECT_NEAR(r.hzBetween(settled, r.left.size()), c.hz, c.hz * 0.01);
    int peak = 0, steepest = 0;
    for (size_t i = settled; i < r.left.size(); ++i) {
      peak = std::max(peak, std::abs(int(r.left[i])));
      steepest = std::max(steepest, std::abs(r.left[i] - r.left[i - 1]));
    }
    EXPECT_GT(peak, Speaker::kAmplitude / 2);
    EXPECT_LT(steepest, Speaker::kAmplitude);  // an ideal square would step 2 x amplitude
  }
}

TEST(Speaker, Port61hKeepsItsBitsAndShowsTimerOutputTwo) {
  Machine m;
  tone(m, 1000, 0x01);
  int high = 0;
  for (int i = 0; i < 10000; ++i) high += (m.in8(kSystemControlPort) & 0x20) != 0;
  EXPECT_NEAR(high, 5000, 300);  // a square wave: high half the time
  EXPECT_EQ(m.in8(kSystemControlPort) & 0x0F, 0x01);
  m.out8(kSystemControlPort, 0x00);  // the gate closed: output 2 high
  EXPECT_NE(m.in8(kSystemControlPort) & 0x20, 0);
  EXPECT_EQ(m.speaker().divisor(), 1000u);
  EXPECT_EQ(m.speaker().mode(), 3);
}

// BEL through the BIOS teletype and through DOS's character output rings the bell: 896 Hz
// for half a second, during which the call waits and the timer goes on; port 61h is as it
// was afterwards.
TEST(Speaker, BelRingsTheBiosBellOnEveryOutputPath) {
  for (const bool throughDos : {false, true}) {
    SCOPED_TRACE(throughDos ? "DOS function 02h" : "int 10h function 0Eh");
    Machine m;
    Recorder r(m);
    const uint32_t ticks = m.bios().tickCount();
    const Time before = m.now();
    Regs regs;
    if (throughDos) {
      regs.ax = 0x0200;
      regs.dx = 0x07;
      m.intr(0x21, regs);
    } else {
      regs.ax = 0x0E07;
      m.intr(0x10, regs);
    }
    EXPECT_GE(m.now() - before, Bios::kBeepTime);
    EXPECT_LT(m.now() - before, Bios::kBeepTime + kPicosPerMilli);
    EXPECT_GE(m.bios().tickCount() - ticks, 9u);  // 18.2 a second through the wait
    EXPECT_EQ(m.in8(kSystemControlPort) & 0x03, 0);
    m.waitUntil(m.now() + kPicosPerSecond / 10);
    m.audio().flush();
    const auto [first, last] = r.audible();
    ASSERT_LT(first, last);
    EXPECT_NEAR(double(last - first) / AudioTimeline::kOutputRate, 0.5, 0.01);
    const size_t edge = AudioTimeline::kOutputRate / 20;  // the onset and the fading tail
    EXPECT_NEAR(r.hzBetween(first + edge, last - edge), 896.5, 5);
    EXPECT_EQ(m.bios().bellCount(), 1);
  }
}

}  // namespace
}  // namespace pc
