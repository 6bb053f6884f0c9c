// The GF1's programming interface, one vocabulary for the card and for the code that drives
// it: the ports (offsets from the card's base port) and the register numbers written to the
// register-select port. A register is read back at its number plus kRead.
#pragma once

#include <cstdint>

namespace gf1 {

// ---- Ports, as offsets from the base port.
inline constexpr uint16_t kMixControl = 0x000;
inline constexpr uint16_t kVoiceSelect = 0x102;
inline constexpr uint16_t kRegisterSelect = 0x103;
inline constexpr uint16_t kData16 = 0x104;  // a 16-bit register, or its low byte alone
inline constexpr uint16_t kData8 = 0x105;   // an 8-bit register, or a 16-bit one's high byte
inline constexpr uint16_t kDramData = 0x107;

// ---- Voice registers: they act on the voice selected.
inline constexpr uint8_t kVoiceControl = 0x00;
inline constexpr uint8_t kFrequency = 0x01;
inline constexpr uint8_t kLoopStartHigh = 0x02;
inline constexpr uint8_t kLoopStartLow = 0x03;
inline constexpr uint8_t kEndHigh = 0x04;
inline constexpr uint8_t kEndLow = 0x05;
inline constexpr uint8_t kRampRate = 0x06;
inline constexpr uint8_t kRampStart = 0x07;
inline constexpr uint8_t kRampEnd = 0x08;
inline constexpr uint8_t kVolume = 0x09;
inline constexpr uint8_t kPositionHigh = 0x0A;
inline constexpr uint8_t kPositionLow = 0x0B;
inline constexpr uint8_t kPan = 0x0C;
inline constexpr uint8_t kRampControl = 0x0D;

// ---- Global registers.
inline constexpr uint8_t kActiveVoices = 0x0E;
inline constexpr uint8_t kDramAddressLow = 0x43;
inline constexpr uint8_t kDramAddressHigh = 0x44;
inline constexpr uint8_t kReset = 0x4C;

// Added to a voice register's number to read it back.
inline constexpr uint8_t kRead = 0x80;

}  // namespace gf1
