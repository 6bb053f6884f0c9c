/*
 * Drives the sound card by indexed port I/O: a register number goes to the select port, then its
 * value to the 8-bit or 16-bit data port. Every access is relative to basePort, so gusDetect has
 * to find the card before anything else is called. Voice registers act on the voice last chosen
 * with gusSelectVoice, so callers select first. Card memory is reached by setting an address and
 * then using the data port, and uploads batch that same sequence.
 */
#include "gusplayer/guscard.h"

#include <algorithm>

namespace tarv {

using namespace gf1;

namespace {
constexpr uint8_t kRunning = kResetRun;
constexpr uint8_t kRunningWithDac = kResetRun | kResetDacOn | kResetIrqOn;
// The voice count is stored less one, beside the register's fixed bits.
constexpr uint8_t kThirtyTwoVoices = kActiveVoicesFixed | (32 - 1);
constexpr uint8_t kProbeByte = 0xAA;
}  // namespace

void GusCard::writeRegister8(uint8_t reg, uint8_t value) {
  machine_.out8(basePort + kRegisterSelect, reg);
  machine_.out8(basePort + kData8, value);
}

void GusCard::writeRegister16(uint8_t reg, uint16_t value) {
  machine_.out8(basePort + kRegisterSelect, reg);
  machine_.out16(basePort + kData16, value);
}

// The low word's register must directly follow the high one. Address 10000h shifted left by 9 is
// 2000000h: high word 0200h, low word 0.
void GusCard::writeAddress(uint8_t highRegister, uint32_t address) {
  writeRegister16(highRegister, addressHigh(address));
  writeRegister16(highRegister + 1, addressLow(address));
}

bool GusCard::gusDetect() {
  for (const uint16_t port : kBasePorts) {
    // Set before the probe, which reaches its ports through it.
    basePort = port;
    if (gusProbe()) return true;
  }
  return false;
}

bool GusCard::gusProbe() {
  // The card is taken out of reset but never put into it first.
  writeRegister8(kReset, kRunning);
  gusPokeByte(0, kProbeByte);
  return gusPeekByte(0) == kProbeByte;
}

void GusCard::gusReset() {
  writeRegister8(kReset, kRunning);
  // The card gets time to come out of reset before the DAC and interrupt bits are added.
  gusSettle();
  writeRegister8(kReset, kRunningWithDac);
  writeRegister8(kActiveVoices, kThirtyTwoVoices);
  // Leaves voice 31 selected, so callers must choose their own voice afterwards.
  for (int voice = 0; voice < 32; ++voice) {
    gusSelectVoice(uint8_t(voice));
    writeRegister8(kVoiceControl, kVoiceHalt);
    writeRegister8(kRampControl, kRampHalt);
  }
}

void GusCard::gusSizeMemory() {
  memoryKb = 256;
  for (const uint32_t address : {0x40000u, 0x80000u, 0xC0000u}) {
    // The test overwrites a byte at each address it tries, so sizing belongs before any sample
    // upload.
    gusPokeByte(address, kProbeByte);
    if (gusPeekByte(address) != kProbeByte) return;
    memoryKb += 256;
  }
}

void GusCard::gusPokeAddress(uint32_t address) {
  // Address 81234h is split into 1234h and 08h.
  writeRegister16(kDramAddressLow, uint16_t(address & 0xFFFF));
  writeRegister8(kDramAddressHigh, uint8_t((address >> 16) & 0xFF));
}

void GusCard::gusPokeByte(uint32_t address, uint8_t value) {
  gusPokeAddress(address);
  machine_.out8(basePort + kDramData, value);
}

uint8_t GusCard::gusPeekByte(uint32_t address) {
  gusPokeAddress(address);
  return machine_.in8(basePort + kDramData);
}

void GusCard::gusUploadSample(uint32_t address, std::span<const uint8_t> source, uint16_t count,
                              bool toSigned) {
  // A 16-bit count cannot hold 65536, so a full 64 KB block arrives as 0. The source's size caps
  // the count, which keeps the reads below inside it.
  const size_t bytes = std::min<size_t>(count == 0 ? 65536 : count, source.size());
  // Each byte as gusPokeByte writes it, the five writes handed over a run of bytes at a time.
  const pc::PortSlot pattern[] = {{uint16_t(basePort + kRegisterSelect), false},
                                  {uint16_t(basePort + kData16), true},
                                  {uint16_t(basePort + kRegisterSelect), false},
                                  {uint16_t(basePort + kData8), false},
                                  {uint16_t(basePort + kDramData), false}};
  constexpr size_t kRun = 1024;
  uint16_t values[kRun * 5];
  for (size_t first = 0; first < bytes; first += kRun) {
    const size_t run = std::min(kRun, bytes - first);
    for (size_t i = 0; i < run; ++i) {
      const uint32_t at = address + uint32_t(first + i);
      const uint8_t byte = source[first + i];
      // Five values a byte, in the order of the pattern's slots; the two must be changed together.
      uint16_t* v = values + i * 5;
      v[0] = kDramAddressLow;
      v[1] = uint16_t(at & 0xFFFF);
      v[2] = kDramAddressHigh;
      v[3] = uint8_t((at >> 16) & 0xFF);
      // Wraps modulo 256: 80h, the unsigned midpoint, becomes 0, and FFh becomes 7Fh.
      v[4] = toSigned ? uint8_t(byte + 0x80) : byte;
    }
    machine_.outUnits(pattern, std::span<const uint16_t>(values, run * 5));
  }
}

void GusCard::gusSelectVoice(uint8_t voice) { machine_.out8(basePort + kVoiceSelect, voice); }

void GusCard::gusSetFrequency(uint16_t value) { writeRegister16(kFrequency, value); }

void GusCard::gusSetVolume(uint16_t value) { writeRegister16(kVolume, value); }

void GusCard::gusSetPan(uint8_t pan) { writeRegister8(kPan, pan); }

void GusCard::gusSetVoiceControl(uint8_t value) { writeRegister8(kVoiceControl, value); }

void GusCard::gusSetVoiceAddresses(const Instrument& instrument) {
  writeAddress(kPositionHigh, instrument.startAddress);
  writeAddress(kLoopStartHigh, instrument.loopStartAddress);
  writeAddress(kEndHigh, instrument.endAddress);
}

void GusCard::gusSettle() {
  for (int i = 0; i < 7; ++i) machine_.in8(basePort + kMixControl);
}

void GusCard::gusEnableOutput() { machine_.out8(basePort + kMixControl, 0x00); }

void GusCard::startSample(const Instrument& instrument, std::optional<uint8_t> volume) {
  // The voice is halted first, so that it does not run while its addresses are only partly
  // rewritten.
  gusSetVoiceControl(instrument.stopControl);
  gusSettle();
  gusSetVoiceAddresses(instrument);
  gusSettle();
  if (volume) {
    // The number indexes the table directly and must be 0 to 64.
    gusSetVolume(gusVolumeTable[*volume]);
    gusSettle();
  }
  // Last, once addresses and volume are in place, since this write sets the voice going.
  gusSetVoiceControl(instrument.startControl);
}

void GusCard::gusStartSample(const Instrument& instrument, uint8_t volume) {
  startSample(instrument, volume);
}

// The empty volume skips the volume step, so the sample plays at the voice's current level.
void GusCard::gusStartSample(const Instrument& instrument) { startSample(instrument, {}); }

}  // namespace tarv
