/*
 * Checks when timer and keyboard interrupts reach their handlers, by programming the timer and
 * interrupt controller through their ports and counting handler calls as emulated time passes. A
 * new machine already ticks at the BIOS rate, about every 55 ms, and the expected counts build on
 * that. An end of interrupt, the mask register and the processor's interrupt flag each decide
 * whether a pending request gets through.
 */
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/pit.h"

namespace pc {
namespace {

// The low byte must go first: 23863 is 0x5D37, sent as 37 then 5D. A divisor of 0 counts as 65536.
void program(Machine& m, uint16_t divisor) {
  m.out8(0x43, 0x36);  // channel 0, low then high byte, mode 3
  m.out8(0x40, uint8_t(divisor));
  m.out8(0x40, uint8_t(divisor >> 8));
}

TEST(Pit, FirstTickComesOnePeriodAfterTheDivisorIsWritten) {
  struct Case {
    uint16_t divisor;
    double hz;
  };
  for (const Case c : {Case{23863, 50.0}, Case{0, 18.2}, Case{11932, 100.0}}) {
    Machine m;
    std::vector<Time> ticks;
    m.setVector(0x08, m.installHandler(0x2000, "ticks", [&](Regs&) {
      ticks.push_back(m.now());
      m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
    m.waitUntil(123 * kPicosPerMilli);  // part way into a period of the BIOS rate
    const Time written = m.now();
    program(m, c.divisor);
    EXPECT_EQ(m.pit().divisor(), c.divisor == 0 ? 65536u : c.divisor);
    EXPECT_EQ(m.pit().mode(), 3);
    // Drops the ticks at the BIOS rate, so ticks[0] is the first one after the new divisor.
    ticks.clear();
    m.waitUntil(written + 3 * kPicosPerSecond);
    ASSERT_FALSE(ticks.empty());
    const double period = double(kPicosPerSecond) / c.hz;
    EXPECT_NEAR(double(ticks[0] - written), period, period * 0.002) << c.divisor;
    EXPECT_NEAR(double(ticks.size()), 3 * c.hz, 1.0) << c.divisor;
  }
}

TEST(Pit, HalfWrittenDivisorKeepsTheOldRate) {
  Machine m;
  program(m, 23863);
  m.out8(0x43, 0x36);
  m.out8(0x40, 0x00);  // the low byte alone changes nothing yet
  EXPECT_EQ(m.pit().divisor(), 23863u);
  m.out8(0x40, 0x00);
  EXPECT_EQ(m.pit().divisor(), 65536u);
}

TEST(Pic, InServiceLineHoldsBackItselfAndLowerPriorities) {
  struct Case {
    const char* name;
    bool timerSendsEoi, keyboardSendsEoi;
    // The timer count is a lower bound if its handler acknowledges, else exact: 970 ms at 54.9 ms
    // a tick gives 17.
    int timerAtLeast, keys;  // over one second with a key byte every 100 ms
  };
  const Case cases[] = {
      {"both acknowledge", true, true, 17, 10},
      {"keyboard never acknowledges: the timer, higher, still runs", true, false, 17, 1},
      {"timer never acknowledges: nothing below it either", false, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    int timer = 0, keys = 0;
    m.setVector(0x08, m.installHandler(0x2000, "timer", [&](Regs&) {
      ++timer;
      if (c.timerSendsEoi) m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
    m.setVector(0x09, m.installHandler(0x2000, "keys", [&](Regs&) {
      ++keys;
      // Frees the keyboard's buffer in every case, so a missing end of interrupt alone accounts
      // for lost keys.
      m.in8(0x60);
      if (c.keyboardSendsEoi) m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
    // The first timer tick comes at 55 ms; the first key at 60 ms.
    for (int i = 0; i < 10; ++i) {
      m.waitUntil(Time(i) * 100 * kPicosPerMilli + 60 * kPicosPerMilli);
      m.keyboard().sendBytes({0x1E});
    }
    m.waitUntil(m.now() + 10 * kPicosPerMilli);
    if (c.timerSendsEoi) {
      EXPECT_GE(timer, c.timerAtLeast);
    } else {
      EXPECT_EQ(timer, c.timerAtLeast);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(Pic, MaskedLineWaitsAndIsDeliveredWhenUnmasked) {
  Machine m;
  int ticks = 0;
  m.setVector(0x08, m.installHandler(0x2000, "ticks", [&](Regs&) {
    ++ticks;
    m.out8(kPicCommandPort, kEndOfInterrupt);
  }));
  m.out8(0x21, 0x01);  // mask IRQ 0
  m.waitUntil(kPicosPerSecond);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(m.in8(0x21), 0x01);
  // About 18 ticks fell due while masked, but the controller holds one request per line, so
  // unmasking delivers a single interrupt, during this very write.
  m.out8(0x21, 0x00);
  EXPECT_EQ(ticks, 1);  // the request the controller held
}

TEST(Pic, InterruptsAreDeliveredOnlyAtDeliveryPoints) {
  Machine m;
  int ticks = 0;
  m.setVector(0x08, m.installHandler(0x2000, "ticks", [&](Regs&) {
    ++ticks;
    m.out8(kPicCommandPort, kEndOfInterrupt);
  }));
  m.cli();
  m.waitUntil(kPicosPerSecond / 10);
  m.poke8(0x600, 1);  // memory accesses are no delivery points
  EXPECT_EQ(ticks, 0);
  m.sti();
  EXPECT_EQ(ticks, 1);
  m.waitUntil(m.now() + kPicosPerSecond / 10);
  const int before = ticks;
  m.cli();
  // Two ticks fall due in this stretch, near 220 and 275 ms, and merge into one request; hence
  // before + 1 after sti.
  m.waitUntil(m.now() + kPicosPerSecond / 10);
  m.in8(0x61);  // a port access with the flag clear delivers nothing either
  EXPECT_EQ(ticks, before);
  m.sti();
  EXPECT_EQ(ticks, before + 1);
}

}  // namespace
}  // namespace pc
