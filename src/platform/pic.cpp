#include "platform/pic.h"

namespace pc {

uint8_t Pic::in8(uint16_t port) {
  if (port == kPicDataPort) return mask_;
  return readInService_ ? inService_ : requests_;
}

void Pic::out8(uint16_t port, uint8_t value) {
  if (port == kPicDataPort) {
    if (initStep_ > 0) {
      // ICW2..ICW4 of a re-initialisation; the vector base stays where the BIOS put it.
      if (++initStep_ > 3) initStep_ = 0;
      return;
    }
    mask_ = value;
    return;
  }
  if (value & 0x10) {  // ICW1 starts an initialisation
    initStep_ = 1;
    inService_ = 0;
    requests_ = 0;
    mask_ = 0;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) readInService_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: end of interrupt.
  const uint8_t kind = value & 0xE0;
  if (kind == kEndOfInterrupt) {  // non-specific: the highest-priority line in service
    for (int line = 0; line < 8; ++line) {
      if (inService_ & (1u << line)) {
        inService_ &= uint8_t(~(1u << line));
        break;
      }
    }
  } else if (kind == kSpecificEndOfInterrupt) {
    inService_ &= uint8_t(~(1u << (value & 7)));
  }
}

int Pic::pendingLine() const {
  for (int line = 0; line < 8; ++line) {
    if (inService_ & (1u << line)) return -1;  // this and every lower priority wait
    if ((requests_ & ~mask_) & (1u << line)) return line;
  }
  return -1;
}

void Pic::acknowledge(int line) {
  requests_ &= uint8_t(~(1u << line));
  inService_ |= uint8_t(1u << line);
}

}  // namespace pc
