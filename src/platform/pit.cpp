#include "platform/pit.h"

#include "platform/speaker.h"

namespace pc {

Pit::Pit(Machine& machine) : machine_(machine) {}

uint8_t Pit::in8(uint16_t) {
  // Reading the count is not needed by the programs we run; give the low byte of the
  // remaining count so that a latch-and-read does not stall on a constant.
  const Time next = tickTime(ticks_ + 1);
  const int64_t remaining = (next - machine_.now()) * kInputClockHz / kPicosPerSecond;
  return uint8_t(remaining);
}

std::optional<uint32_t> CountRegister::write(uint8_t value) {
  if (access_ == 1) return value;
  if (access_ == 2) return uint32_t(value) << 8;
  if (!expectHigh_) {
    lowByte_ = value;
    expectHigh_ = true;
    return std::nullopt;
  }
  expectHigh_ = false;
  return lowByte_ | (uint32_t(value) << 8);
}

void Pit::out8(uint16_t port, uint8_t value) {
  if (port == kPitControlPort) {
    if ((value >> 6) == 2) return machine_.speaker().control(value);  // channel 2
    if ((value >> 6) != 0) return;  // channel 1 refreshes memory; the read-back is unused
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) return;  // counter latch
    mode_ = (value >> 1) & 7;
    count_.setAccess(access);
    return;
  }
  if (port != kPitChannel0Port) return;
  if (const auto count = count_.write(value)) start(*count);
}

void Pit::start(uint32_t divisor) {
  divisor_ = divisor == 0 ? 65536 : divisor;
  epoch_ = machine_.now();
  ticks_ = 0;
  scheduleNext();
}

Time Pit::tickTime(uint64_t n) const {
  // Exact rational arithmetic so that long runs do not drift.
  const __int128 picos = __int128(n) * divisor_ * kPicosPerSecond / kInputClockHz;
  return epoch_ + Time(picos);
}

void Pit::scheduleNext() {
  tick_.at(tickTime(ticks_ + 1), [this] {
    ++ticks_;
    machine_.raiseIrq(0);
    scheduleNext();
  });
}

}  // namespace pc
