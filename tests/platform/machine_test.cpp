#include "platform/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/vga.h"

namespace pc {
namespace {

// Counts timer interrupts through a handler of our own that sends the end of interrupt.
struct TimerCounter {
  Machine& m;
  int count = 0;
  explicit TimerCounter(Machine& machine, bool sendEoi = true) : m(machine) {
    m.setVector(0x08, m.installHandler(0x2000, "count", [this, sendEoi](Regs&) {
      ++count;
      if (sendEoi) m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
  }
};

TEST(Timer, RatesAtTheTwoDivisors) {
  struct Case {
    uint16_t divisor;
    int expectedPerTenSeconds;
  };
  for (const Case c : {Case{23863, 500}, Case{0, 182}}) {
    Machine m;
    TimerCounter counter(m);
    m.out8(0x43, 0x36);
    m.out8(0x40, uint8_t(c.divisor));
    m.out8(0x40, uint8_t(c.divisor >> 8));
    m.waitUntil(m.now() + 10 * kPicosPerSecond);
    EXPECT_NEAR(counter.count, c.expectedPerTenSeconds, 1) << "divisor " << c.divisor;
  }
}

TEST(Pic, AHandlerWithoutEndOfInterruptStopsTheTimer) {
  Machine m;
  TimerCounter counter(m, /*sendEoi=*/false);
  m.waitUntil(kPicosPerSecond);
  EXPECT_EQ(counter.count, 1);
  m.out8(kPicCommandPort, kEndOfInterrupt);  // the end of interrupt lets the next one in
  m.waitUntil(2 * kPicosPerSecond);
  EXPECT_EQ(counter.count, 2);
}

TEST(Pic, InterruptsWaitForTheFlag) {
  Machine m;
  TimerCounter counter(m);
  m.cli();
  m.waitUntil(kPicosPerSecond);
  EXPECT_EQ(counter.count, 0);
  m.sti();
  EXPECT_EQ(counter.count, 1);  // the one request held by the controller
}

TEST(Bios, ClockAdvancesTheTickCount) {
  Machine m;
  m.waitUntil(10 * kPicosPerSecond);
  EXPECT_NEAR(m.bios().tickCount(), 182, 1);
}

TEST(Vga, RetraceWaitsAreWholeFramesApart) {
  Machine m;
  Regs r;
  r.ax = 0x0012;
  m.intr(0x10, r);
  auto waitRetrace = [&] {
    while (m.in8(0x3DA) & 8) {
    }
    while (!(m.in8(0x3DA) & 8)) {
    }
  };
  waitRetrace();
  const Time first = m.now();
  EXPECT_TRUE(m.vga().inRetrace(first));
  waitRetrace();
  EXPECT_NEAR(double(m.now() - first), double(m.vga().framePeriod()), 1.0);
  EXPECT_NEAR(double(kPicosPerSecond) / double(m.vga().framePeriod()), 59.94, 0.01);
}

TEST(Vga, MapMaskSelectsPlanesAndDacAutoIncrements) {
  Machine m;
  Regs r;
  r.ax = 0x0012;
  m.intr(0x10, r);
  m.out16(0x3C4, 0x0502);  // planes 0 and 2
  m.poke8(0xA0000 + 10, 0x5A);
  EXPECT_EQ(m.vga().plane(0)[10], 0x5A);
  EXPECT_EQ(m.vga().plane(1)[10], 0);
  EXPECT_EQ(m.vga().plane(2)[10], 0x5A);
  m.out8(0x3C8, 14);
  for (uint8_t v : std::initializer_list<uint8_t>{1, 2, 3, 4, 5, 6}) m.out8(0x3C9, v);
  EXPECT_EQ(m.vga().dac(14, 2), 3);
  EXPECT_EQ(m.vga().dac(15, 0), 4);
}

TEST(Dos, AllocateFreeResizeAndExhaustion) {
  Machine m;
  Regs r;
  r.ax = 0x4A00;
  r.es = m.dos().programPsp();
  r.bx = 0x4B00;
  m.intr(0x21, r);
  ASSERT_FALSE(r.carry);
  const uint32_t freeAfterShrink = m.dos().freeParagraphs();
  r = {};
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  m.intr(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, Dos::kInsufficientMemory);
  EXPECT_EQ(r.bx, m.dos().largestFreeBlock());
  r = {};
  r.ax = 0x4800;
  r.bx = 0x1000;
  m.intr(0x21, r);
  ASSERT_FALSE(r.carry);
  const uint16_t block = r.ax;
  r = {};
  r.ax = 0x4A00;
  r.es = block;
  r.bx = 0x0C00;
  m.intr(0x21, r);
  EXPECT_FALSE(r.carry);
  r = {};
  r.ax = 0x4900;
  r.es = block;
  m.intr(0x21, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(m.dos().freeParagraphs(), freeAfterShrink);
}

TEST(Keyboard, ExtendedKeysSendThePrefix) {
  Machine m;
  std::vector<uint8_t> bytes;
  m.setVector(0x09, m.installHandler(0x2000, "kbd", [&](Regs&) {
    bytes.push_back(m.in8(0x60));
    m.out8(kPicCommandPort, kEndOfInterrupt);
  }));
  m.keyboard().press(*keyByName("up"));
  m.keyboard().release(*keyByName("up"));
  m.waitUntil(100 * kPicosPerMilli);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
}

// The time model of I/O: every port access takes one bus cycle, and events that fall due
// during a long run of accesses (an upload) run at their own times, in order, with their
// interrupts delivered between the accesses.
TEST(IoTime, PortAccessesTakeABusCycleAndEventsRunInOrderMeanwhile) {
  Machine m;
  const Time start = m.now();
  for (int i = 0; i < 10; ++i) m.out8(0x80, 0);
  m.in8(0x80);
  m.out16(0x80, 0);
  m.in16(0x80);
  EXPECT_EQ(m.now() - start, 13 * Machine::kPortCycle);

  std::vector<std::pair<int, Time>> ran;
  const Time at = m.now();
  m.schedule(at + 2500 * Machine::kPortCycle + 1, [&] { ran.push_back({2, m.now()}); });
  m.schedule(at + 1000 * Machine::kPortCycle + 1, [&] { ran.push_back({1, m.now()}); });
  std::vector<Time> ticks;
  m.setVector(0x08, m.installHandler(0x2000, "ticks", [&](Regs&) {
    ticks.push_back(m.now());
    m.out8(kPicCommandPort, kEndOfInterrupt);
  }));
  // 0.2 s of port accesses, through three ticks of the timer at the BIOS rate.
  const int accesses = 200'000;
  for (int i = 0; i < accesses; ++i) m.out8(0x80, 0);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], std::make_pair(1, at + 1000 * Machine::kPortCycle + 1));
  EXPECT_EQ(ran[1], std::make_pair(2, at + 2500 * Machine::kPortCycle + 1));
  // The BIOS set the timer going at time 0; each tick's handler ran when the access during
  // which the tick fell was done.
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t k = 0; k < ticks.size(); ++k) {
    const Time due = Time(__int128(k + 1) * 65536 * kPicosPerSecond / Pit::kInputClockHz);
    EXPECT_GE(ticks[k], due);
    EXPECT_LT(ticks[k], due + Machine::kPortCycle);
    EXPECT_EQ((ticks[k] - at) % Machine::kPortCycle, 0);
  }
  EXPECT_EQ(m.now(), at + accesses * Machine::kPortCycle + 3 * Machine::kPortCycle);
}

// A reset machine behaves as a new one: whatever the last program left (a device mapped from
// outside, a pacer, a trace, handlers, a running timer, events, memory, a mode) is gone.
TEST(Reset, AResetMachineRunsAsANewOne) {
  struct Latch : PortDevice {
    uint8_t in8(uint16_t) override { return 0x42; }
    void out8(uint16_t, uint8_t) override {}
  } latch;
  // The same short program on either machine, its port traffic and results in one record.
  auto program = [](Machine& m) {
    std::vector<uint64_t> seen;
    m.setPortTrace([&](uint16_t port, uint32_t value, bool, int) {
      seen.push_back(uint64_t(m.now()) ^ (uint64_t(port) << 48) ^ value);
    });
    TimerCounter counter(m);
    m.out8(0x43, 0x36);
    m.out8(0x40, 0x37);
    m.out8(0x40, 0x5D);
    Regs r;
    r.ax = 0x0012;
    m.intr(0x10, r);
    m.poke8(0xA0000, 0x5A);
    seen.push_back(m.in8(0x300));
    r = {};
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    m.intr(0x21, r);
    seen.push_back(r.bx);
    m.schedule(m.now() + kPicosPerSecond * 5, [&seen] { seen.push_back(7); });
    m.waitUntil(kPicosPerSecond);
    seen.push_back(uint64_t(counter.count));
    seen.push_back(uint64_t(m.now()));
    seen.push_back(uint64_t(m.busyTime()));
    m.setPortTrace(nullptr);
    return seen;
  };
  Machine fresh;
  const std::vector<uint8_t> ramBefore(fresh.ram(), fresh.ram() + (1u << 20));
  const auto expected = program(fresh);

  Machine used;
  used.mapPorts(0x300, 0x300, &latch);
  bool reset = false;
  used.setPacer([&reset](Time target) {
    if (reset) ADD_FAILURE() << "a pacer survived";
    return target;
  });
  {
    TimerCounter counter(used);
    used.out8(0x43, 0x36);
    used.out8(0x40, 0x00);
    used.out8(0x40, 0x04);
    Regs r;
    r.ax = 0x0012;
    used.intr(0x10, r);
    used.poke8(0x7000, 0x77);
    r = {};
    r.ax = 0x4800;
    r.bx = 0x1000;
    used.intr(0x21, r);
    used.schedule(kPicosPerSecond / 2, [&reset] {
      if (reset) ADD_FAILURE() << "an event survived";
    });
    used.waitUntil(kPicosPerSecond / 4);
  }
  used.setPortTrace([](uint16_t, uint32_t, bool, int) { ADD_FAILURE() << "a trace survived"; });
  used.reset();
  reset = true;
  EXPECT_EQ(used.now(), 0);
  EXPECT_EQ(used.busyTime(), 0);
  EXPECT_TRUE(std::equal(ramBefore.begin(), ramBefore.end(), used.ram()));
  EXPECT_EQ(program(used), expected);
}

}  // namespace
}  // namespace pc
