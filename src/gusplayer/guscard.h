// The player's lowest layer: every access to the Gravis UltraSound, by programmed port I/O
// on the machine. It finds the card, resets it to 32 stopped voices, sizes its memory,
// uploads samples and programs one voice at a time. It also owns the conversions from
// period to frequency control and from volume number to the volume register.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "gusplayer/song.h"
#include "platform/cpu.h"
#include "platform/gf1_registers.h"

namespace tarv {

class GusCard {
 public:
  static constexpr std::array<uint16_t, 6> kBasePorts = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
  explicit GusCard(pc::Cpu& machine) : machine_(machine) {}

  uint16_t basePort = 0;  // 0 until detection
  uint16_t memoryKb = 0;  // 0 until sizing

  // Probes 210h to 260h in order and stops at the first card; returns whether one answered.
  // Without a card basePort is left at 260h.
  bool gusDetect();
  // Tests the card at basePort: AAh poked at card address 0 must read back.
  bool gusProbe();
  // Running, DAC on, 32 active voices, every voice and volume ramp stopped.
  void gusReset();
  // 256 KB without a test, plus 256 KB for each of 40000h, 80000h, C0000h that holds AAh,
  // stopping at the first that does not.
  void gusSizeMemory();

  void gusPokeAddress(uint32_t address);
  void gusPokeByte(uint32_t address, uint8_t value);
  uint8_t gusPeekByte(uint32_t address);
  // Writes `count` bytes (0 standing for 65536) from `source` to rising card addresses,
  // adding 80h to each when `toSigned` is set (unsigned sample data to the card's signed).
  void gusUploadSample(uint32_t address, std::span<const uint8_t> source, uint16_t count,
                       bool toSigned);

  void gusSelectVoice(uint8_t voice);
  void gusSetFrequency(uint16_t value);
  void gusSetVolume(uint16_t value);
  void gusSetPan(uint8_t pan);
  void gusSetVoiceControl(uint8_t value);
  // Current position from startAddress, then loop start, then end.
  void gusSetVoiceAddresses(const Instrument& instrument);
  // Seven reads of the mix-control port: the time the card needs between voice writes.
  void gusSettle();
  // Line input and output on, microphone off, IRQ and DMA latches off.
  void gusEnableOutput();

  // Starts a sample on the selected voice: stop, addresses, (volume,) start, with the card
  // given time to settle after each step. The first form also sets the volume number.
  void gusStartSample(const Instrument& instrument, uint8_t volume);
  void gusStartSample(const Instrument& instrument);

  // 184320 / period, for periods of 3 or more.
  static uint16_t gusFrequencyFromPeriod(uint16_t period) { return uint16_t(184320u / period); }
  // Volume number 0..64 to register 09h: roughly linear amplitude in the card's exponent and
  // mantissa format.
  static constexpr std::array<uint16_t, 65> gusVolumeTable = [] {
    std::array<uint16_t, 65> t{};
    for (int v = 1; v <= 63; ++v) {
      if (v <= 4) {
        t[v] = uint16_t(0xA000 + (v - 1) * 0x0800);
      } else if (v <= 8) {
        t[v] = uint16_t(0xC000 + (v - 5) * 0x0400);
      } else if (v <= 16) {
        t[v] = uint16_t(0xD000 + (v - 9) * 0x0200);
      } else if (v <= 32) {
        t[v] = uint16_t(0xE000 + (v - 17) * 0x0100);
      } else {
        t[v] = uint16_t(0xF000 + (v - 32) * 0x0080);
      }
    }
    t[64] = 0xFFFF;
    return t;
  }();

  // A card address in a voice's register pair: address << 9, high word then low word.
  static uint16_t addressHigh(uint32_t address) { return uint16_t((address << 9) >> 16); }
  static uint16_t addressLow(uint32_t address) { return uint16_t(address << 9); }

 private:
  void writeRegister8(uint8_t reg, uint8_t value);
  void writeRegister16(uint8_t reg, uint16_t value);
  void writeAddress(uint8_t highRegister, uint32_t address);
  void startSample(const Instrument& instrument, std::optional<uint8_t> volume);

  pc::Cpu& machine_;
};

}  // namespace tarv
