// Channel 0 of the 8253/8254 programmable interval timer (ports 40h and 43h). The counter
// raises IRQ 0 at input clock / divisor from the moment its divisor is written; divisor 0
// counts as 65536, the BIOS setting of about 18.2 interrupts a second. Control words for
// channel 2 go to the speaker, which owns that channel.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/ports.h"

namespace pc {

// A timer channel's count register as its control word's access field sets it up: the low
// byte alone (1), the high byte alone (2), or the low byte, then the high byte (3).
class CountRegister {
 public:
  void setAccess(uint8_t access) {
    access_ = access;
    expectHigh_ = false;
  }
  // Takes a byte written to the channel's port; the count, once it is complete.
  std::optional<uint32_t> write(uint8_t value);

 private:
  uint8_t access_ = 3;
  bool expectHigh_ = false;
  uint8_t lowByte_ = 0;
};

class Pit : public PortDevice {
 public:
  static constexpr int64_t kInputClockHz = 1'193'182;

  explicit Pit(Machine& machine);
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  // Effective divisor (1 to 65536) and the interrupt rate it gives.
  uint32_t divisor() const { return divisor_; }
  double rateHz() const { return double(kInputClockHz) / divisor_; }
  uint8_t mode() const { return mode_; }
  // Sets the divisor as the BIOS does at power-on, starting the tick stream.
  void start(uint32_t divisor);

 private:
  void scheduleNext();
  Time tickTime(uint64_t n) const;

  Machine& machine_;
  uint32_t divisor_ = 65536;
  uint8_t mode_ = 3;
  CountRegister count_;
  Time epoch_ = 0;      // when the current divisor was written
  uint64_t ticks_ = 0;  // ticks raised since then
  ScheduledEvent tick_{machine_};
};

}  // namespace pc
