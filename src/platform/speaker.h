// The PC speaker: channel 2 of the interval timer (port 42h, programmed through 43h) and
// the gate and data bits of port 61h, sounding into the audio timeline.
//
// The speaker is driven by the timer's output 2 AND bit 1 of port 61h; bit 0 gates the
// counter. In mode 3 (square wave) with the gate open, output 2 is high for half of the
// count and low for the other half (the extra clock of an odd count goes to the high half);
// with the gate closed it stays high. Bit 1 off holds the speaker at rest.
//
// What is heard is a small paper cone, not the ideal square: each output sample is the
// average of the drive over its interval (so edges between samples are not lost), then a
// first-order low-pass at kEdgeCornerHz softens the edges as the cone's mass does and a
// first-order high-pass at kHoldCornerHz lets a held level fade, as a cone cannot stay
// pushed out.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/pit.h"
#include "platform/ports.h"

namespace pc {

class Speaker : public PortDevice {
 public:
  static constexpr int kRate = 48000;
  static constexpr double kEdgeCornerHz = 5000;
  static constexpr double kHoldCornerHz = 150;
  static constexpr int kAmplitude = 6000;  // the cone's full swing, of 16-bit samples

  explicit Speaker(Machine& machine);

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  // A control word for channel 2 written to port 43h (the timer passes it on).
  void control(uint8_t value);

  // The state, for tests and the BIOS beep.
  uint32_t divisor() const { return divisor_; }
  uint8_t mode() const { return mode_; }
  bool gate() const { return port61_ & 1; }
  bool dataOn() const { return port61_ & 2; }

 private:
  void render(std::span<float> frames);
  void changed();              // renders up to now before a change
  bool driveAt(Time t) const;  // the speaker pushed out
  bool out2At(Time t) const;   // the timer's output 2

  Machine& machine_;
  int source_ = 0;
  Time sourceStart_ = 0;
  uint64_t framesRendered_ = 0;
  uint8_t port61_ = 0;
  uint32_t divisor_ = 65536;
  uint8_t mode_ = 3;
  CountRegister count_;
  Time counterStart_ = 0;  // when the count was loaded or the gate opened
  double lowPass_ = 0;     // filter states, in units of the full swing
  double highPassIn_ = 0;
  double highPassOut_ = 0;
};

}  // namespace pc
