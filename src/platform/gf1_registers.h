// The GF1's programming interface, one vocabulary for the card and for the code that drives
// it: the ports (offsets from the card's base port), the register numbers written to the
// register-select port, and the bits and fields of the registers. A voice register is read
// back at its number plus kRead.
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
inline constexpr uint8_t kDmaStartAddress = 0x42;
inline constexpr uint8_t kDramAddressLow = 0x43;
inline constexpr uint8_t kDramAddressHigh = 0x44;
inline constexpr uint8_t kReset = 0x4C;

// Added to a voice register's number to read it back.
inline constexpr uint8_t kRead = 0x80;

// ---- Mix control (port kMixControl, write-only). 00h: line in and out on, microphone off,
// the IRQ and DMA latches off.
inline constexpr uint8_t kMixLineOutOff = 0x02;
inline constexpr uint8_t kMixPowerOn = 0x0B;  // what the card holds before the first write

// ---- Voice control (kVoiceControl). A voice moves only while both stop bits are clear.
inline constexpr uint8_t kVoiceStopped = 0x01;  // set by the chip at a one-shot's end
inline constexpr uint8_t kVoiceStop = 0x02;     // stop request
inline constexpr uint8_t kVoice16Bit = 0x04;
inline constexpr uint8_t kVoiceLoop = 0x08;
inline constexpr uint8_t kVoiceBidirectional = 0x10;  // with kVoiceLoop: back and forth
inline constexpr uint8_t kVoiceWaveIrq = 0x20;
inline constexpr uint8_t kVoiceBackward = 0x40;  // the direction: decreasing addresses
inline constexpr uint8_t kVoiceIrqPending = 0x80;
inline constexpr uint8_t kVoiceHalt = kVoiceStopped | kVoiceStop;  // written to stop a voice

// ---- Volume-ramp control (kRampControl): the same layout, bit 2 aside.
inline constexpr uint8_t kRampStopped = 0x01;
inline constexpr uint8_t kRampStop = 0x02;
inline constexpr uint8_t kRampRollover = 0x04;  // acts on the wave: a one-shot plays past its end
inline constexpr uint8_t kRampHalt = kRampStopped | kRampStop;
inline constexpr uint8_t kRampWritable = 0x7F;  // bit 7 (IRQ pending) only the chip sets

// ---- Voice fields.
// Address registers: a high word's bits 12-0 are address bits 19-7; a low word's bits 15-9
// are address bits 6-0 and bits 8-0 the fraction, of which loop start and end keep four.
inline constexpr uint16_t kAddressHighBits = 0x1FFF;
inline constexpr uint16_t kLoopAddressLowBits = 0xFFE0;
// Volume: bits 15-12 exponent, 11-4 mantissa, 3-0 ignored.
inline constexpr int kVolumeIgnoredBits = 4;
inline constexpr int kVolumeMantissaBits = 8;
// Pan: bits 3-0, from 0 (full left) to 15 (full right); the reset value leans left of centre.
inline constexpr uint8_t kPanBits = 0x0F;
inline constexpr uint8_t kPanReset = 7;

// ---- Global fields.
inline constexpr uint8_t kVoiceSelectBits = 0x1F;  // five bits decoded: 32 selects voice 0
// Active voices holds N - 1 in bits 4-0; drivers set bits 7-6, which read back set.
inline constexpr uint8_t kActiveVoicesBits = 0x1F;
inline constexpr uint8_t kActiveVoicesFixed = 0xC0;
inline constexpr int kMinActiveVoices = 14;  // fewer count as 14, the reset value
inline constexpr int kMaxActiveVoices = 32;
inline constexpr uint8_t kDramAddressHighBits = 0x0F;  // address bits 19-16

// ---- Reset (kReset). Entering reset (kResetRun clear) stops every voice; leaving it clears
// the DAC and IRQ enables, which a second write sets.
inline constexpr uint8_t kResetRun = 0x01;
inline constexpr uint8_t kResetDacOn = 0x02;
inline constexpr uint8_t kResetIrqOn = 0x04;  // the chip's master IRQ enable

}  // namespace gf1
