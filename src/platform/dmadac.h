// The output card the sound kit's devices play through: a stereo 16-bit DAC fed from DOS
// memory, as a DMA-driven card is. The program sets the rate, starts the card, and hands it
// blocks of interleaved stereo frames (little-endian, segment:0000); the card fetches a
// block's frames the moment its length is written and plays them in order at its rate,
// silence when it runs dry. Stopping drops what is still queued.
//
// Word registers (a byte write sets one half; writing the length's high byte queues):
//   base+0  rate in frames a second (takes effect at once)
//   base+2  control, byte: 1 plays, 0 stops
//   base+4  segment of the next block
//   base+6  frames in the block: writing it queues them
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/ports.h"

namespace pc {

class DmaDac : public PortDevice {
 public:
  explicit DmaDac(Machine& machine);
  ~DmaDac() override;

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  bool playing() const { return source_ != 0; }

 private:
  // The word registers in port order from kDacRatePort.
  enum Register { kRate, kControl, kSegment, kFrames };
  void control(uint8_t value);
  void queueBlock();

  Machine& machine_;
  std::array<uint16_t, 4> registers_{};
  int source_ = 0;              // the audio timeline's source while playing
  std::deque<int16_t> queued_;  // interleaved stereo
};

}  // namespace pc
