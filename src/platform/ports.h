// The PC's standard ports that a DOS program programs directly, and the values it writes
// there by name, with the ports of the output card the sound kit plays through. Devices on
// the machine's side keep their own names for the standard numbers.
#pragma once

#include <cstdint>

namespace pc {

// 8259 interrupt controller.
inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific, to the command port
// 8253 timer.
inline constexpr uint16_t kPitChannel0Port = 0x40;
inline constexpr uint16_t kPitControlPort = 0x43;
inline constexpr uint8_t kPitChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
// Keyboard controller.
inline constexpr uint16_t kKeyboardDataPort = 0x60;
// VGA.
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint8_t kMapMaskRegister = 0x02;  // sequencer register 2
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kInputStatus = 0x3DA;
inline constexpr uint8_t kRetraceBit = 0x08;  // input status: vertical retrace
// The output card the sound kit's devices play through: word registers (see DmaDac).
inline constexpr uint16_t kDacRatePort = 0x2A0;     // frames a second
inline constexpr uint16_t kDacControlPort = 0x2A2;  // byte: 1 plays, 0 stops
inline constexpr uint16_t kDacSegmentPort = 0x2A4;  // the next block's segment
inline constexpr uint16_t kDacFramesPort = 0x2A6;   // the block's frames: writing queues it

}  // namespace pc
