#include "platform/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/pit.h"

namespace pc {
namespace {

// Counts timer interrupts through a handler of our own that sends the end of interrupt.
struct TimerCounter {
  Machine& m;
  int count = 0;
  explicit TimerCounter(Machine& machine) : m(machine) {
    m.setVector(0x08, m.installHandler(0x2000, "count", [this](Regs&) {
      ++count;
      m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
  }
};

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
