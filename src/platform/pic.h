// The master 8259 interrupt controller at ports 20h and 21h, as the BIOS leaves it:
// IRQ n on vector 8 + n, fixed priority (IRQ 0 highest), non-specific end of interrupt.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/ports.h"

namespace pc {

class Pic : public PortDevice {
 public:
  static constexpr uint8_t kVectorBase = 0x08;

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  void raise(int line) { requests_ |= uint8_t(1u << line); }
  // The line to acknowledge next, or -1: the highest-priority request that is not masked
  // and not held back by a line of equal or higher priority in service.
  int pendingLine() const;
  // The CPU takes the interrupt: the request moves to in-service.
  void acknowledge(int line);

  uint8_t requests() const { return requests_; }
  uint8_t inService() const { return inService_; }
  uint8_t mask() const { return mask_; }

 private:
  uint8_t requests_ = 0;
  uint8_t inService_ = 0;
  uint8_t mask_ = 0;  // the BIOS unmasks the lines of its devices
  int initStep_ = 0;  // inside an ICW1..ICW4 sequence
  bool readInService_ = false;
};

}  // namespace pc
