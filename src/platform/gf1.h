// The Gravis UltraSound's GF1 synthesizer as programmed I/O sees it: the card's ports, its
// global and voice registers, its sample memory, and the sound its voices make.
//
// The chip services one voice every 1.619695497 us, so with N active voices it produces
// 617400 / N stereo frames a second. Each frame every running voice outputs the sample at
// its position (linearly interpolated toward the next sample in memory by the 9-bit
// fraction), scaled by its volume and pan, and then moves on by FC / 1024 samples (FC bit 0
// unused). The voices are summed in float, 1.0 standing for the 16-bit full scale, and the
// sum leaves the card through its output gain, unclipped: the machine's output stage limits
// what would still go beyond full scale. At 0 dB the voices sum at unity, as the chip does;
// real modules, often made for four channels at full level, need about 10 dB of headroom.
//
// Choices where the chip's behaviour is not settled:
// - Volume: the hardware's small-float curve, amplitude (1 + m/256) * 2^(e - 16) for the
//   register's 4-bit exponent e and 8-bit mantissa m; register value 0 is silence.
// - Pan: constant power, right gain sqrt(p / 15), left gain sqrt((15 - p) / 15).
// - End of sample: reached when the position is at or past the end address.
// - A stopped voice no longer moves. With its volume ramp stopped as well it is left out of
//   the mix, so a finished sample or a stopped song leaves no steady offset; with its ramp
//   running it sounds the sample under its position at its volume.
// - Output is heard only while the reset register has both "run" and "DAC on" set and the
//   mix control has line out enabled (bit 1 clear; the card powers up with it set).
// - Volume ramps are stored but never run: the ramp control reads back what was written.
//
// gf1.cpp decodes the ports and registers; gf1_voices.cpp renders the voices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/gf1_registers.h"
#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/zeroed.h"

namespace pc {

class Gf1Card : public PortDevice {
 public:
  static constexpr double kVoiceClock = 617400.0;  // voices serviced per second
  static constexpr int kVoices = gf1::kMaxActiveVoices;
  static constexpr uint32_t kAddressSpace = 1u << 20;
  // Real modules keep below full scale at this gain (at most 0.01 % of their samples beyond
  // it, as measured over Debian's game modules by bench-gusplayer).
  static constexpr double kDefaultOutputGainDb = -10.0;

  // memoryKb: 256, 512, 768 or 1024; the rest of the 1 MB address space is unpopulated.
  Gf1Card(uint16_t basePort, int memoryKb);

  // The card as at power-up: registers, voices and sample memory as a new card has them.
  // What the host set up stays: the bindings below and the output gain.
  void reset();

  uint16_t basePort() const { return base_; }
  int memoryKb() const { return int(memoryBytes_ / 1024); }

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void out16(uint16_t port, uint16_t value) override;
  // A sample upload's bytes at once: the units of select DRAM address low, its word, select
  // DRAM address high, its byte, the byte to memory, while what memory holds is not heard.
  size_t outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values,
                  size_t units) override;

  int activeVoices() const { return activeVoices_; }
  double outputRate() const { return kVoiceClock / activeVoices_; }
  // Produces the next interleaved.size() / 2 stereo frames at outputRate().
  void render(std::span<float> interleavedStereo);
  // The gain of the card's output in dB; 0 leaves the voices' sum at unity.
  void setOutputGainDb(double db);

  // Called before every write that changes what the card plays, so that a binding can render
  // up to the moment of the write first.
  std::function<void()> beforeChange;
  // When set, called instead of beforeChange before a write to sample memory, and only while
  // what memory holds reaches the output (memoryHeard): a sample upload writes a byte every
  // few microseconds, and while no voice sounds memory such a write changes nothing heard.
  std::function<void()> beforeMemoryWrite;
  // Whether what sample memory holds reaches the output now: some active voice sounds it.
  // Between two changes a voice can fall silent (a one-shot sample ending) but never start
  // to sound, so the answer at the last render holds until the next change.
  bool memoryHeard() { return memoryHeardKnown_ ? memoryHeard_ : findMemoryHeard(); }
  // Called after the number of active voices, and so the output rate, has changed.
  std::function<void()> rateChanged;

  // Inspection, for tests and tools.
  uint8_t voiceControl(int voice) const { return voices_[voice & gf1::kVoiceSelectBits].control; }
  // The voice's position: byte address (word index for 16-bit data) << 9 | 9-bit fraction.
  uint32_t voicePosition(int voice) const {
    return voices_[voice & gf1::kVoiceSelectBits].position;
  }
  uint8_t resetRegister() const { return reset_; }
  // The populated sample memory.
  std::span<const uint8_t> memory() const { return {dram_.data(), memoryBytes_}; }
  // A voice's registers as last written, its position as the chip has moved it.
  struct VoiceRegisters {
    uint8_t control;
    uint16_t frequency;
    uint32_t loopStart, end, position;  // 20.9
    uint16_t volume;
    uint8_t pan;
    bool operator==(const VoiceRegisters&) const = default;
  };
  VoiceRegisters voiceRegisters(int voice) const {
    const Voice& v = voices_[voice & gf1::kVoiceSelectBits];
    return {v.control, v.frequency, v.start, v.end, v.position, v.volume, v.pan};
  }

 private:
  struct Voice {
    uint8_t control = gf1::kVoiceHalt;
    uint16_t frequency = 0;
    uint32_t start = 0;     // loop start, 20.9
    uint32_t end = 0;       // 20.9
    uint32_t position = 0;  // 20.9
    uint16_t volume = 0;
    uint8_t pan = gf1::kPanReset;
    uint8_t rampControl = gf1::kRampHalt;
    uint8_t rampRate = 0;
    uint8_t rampStart = 0;
    uint8_t rampEnd = 0;
    // The gains for the sample width, volume and pan in gainsFor (16-bit << 24 | volume << 8
    // | pan; no such value before the first render), kept between renders: the device syncs
    // often.
    uint32_t gainsFor = UINT32_MAX;
    float leftGain = 0, rightGain = 0;

    bool moving() const { return !(control & gf1::kVoiceHalt); }
    bool rampRunning() const { return !(rampControl & gf1::kRampHalt); }
  };
  // The block of frames the voices are summed in.
  static constexpr int kBlockFrames = 512;
  // Bytes of memory past the address space: a copy of byte 0, then room for a 16-byte load
  // at the last address.
  static constexpr uint32_t kDramPadding = 16;

  // Out of line, so that the upload's accesses in out8 need no saved registers.
  [[gnu::noinline]] void beforeDramWrite();
  [[gnu::noinline]] void outOther8(uint16_t offset, uint8_t value);
  void writeRegister(uint16_t value);
  // The sample memory's address registers, which an upload writes before every byte: taken
  // here, before the call to writeRegister and its jump table. False for another register.
  bool writeDramAddress(uint16_t value) {
    if (register_ == gf1::kDramAddressLow) {
      dramAddress_ = (dramAddress_ & 0xF0000) | value;
      return true;
    }
    if (register_ == gf1::kDramAddressHigh) {
      dramAddress_ =
          (dramAddress_ & 0xFFFF) | (uint32_t((value >> 8) & gf1::kDramAddressHighBits) << 16);
      return true;
    }
    return false;
  }
  uint16_t readRegister() const;
  void writeReset(uint8_t value);
  void setActiveVoices(uint8_t value);
  bool findMemoryHeard();
  // Output needs the chip running with its DAC on; without line out it plays on unheard.
  bool running() const {
    return (reset_ & (gf1::kResetRun | gf1::kResetDacOn)) == (gf1::kResetRun | gf1::kResetDacOn);
  }
  bool lineOut() const { return !(mixControl_ & gf1::kMixLineOutOff); }
  void changing() {
    memoryHeardKnown_ = false;
    if (beforeChange) beforeChange();
  }

  static bool processorHasAvx2();
  void renderVoice(Voice& v, float* mixLeft, float* mixRight, int frames);
  template <bool kSixteenBit>
  void renderVoiceAs(Voice& v, float* mixLeft, float* mixRight, int frames);

  uint16_t base_;
  uint32_t memoryBytes_;
  // The whole address space, unpopulated bytes staying 0, a copy of byte 0 after it and a
  // few zero bytes more.
  ZeroedArray<uint8_t> dram_;
  std::array<Voice, kVoices> voices_{};
  uint8_t mixControl_ = gf1::kMixPowerOn;
  uint8_t voice_ = 0;
  uint8_t register_ = 0;
  uint8_t dataLowLatch_ = 0;
  uint32_t dramAddress_ = 0;
  uint8_t reset_ = 0x00;  // held in reset at power-up
  int activeVoices_ = gf1::kMinActiveVoices;
  float outputGain_;
  std::vector<float> mix_;  // the block's sums, left then right
  // The processor has AVX2: 8-bit voices take eight frames at a time.
  [[maybe_unused]] bool avx2_ = processorHasAvx2();
  bool memoryHeard_ = true;
  bool memoryHeardKnown_ = false;
};

// Maps the card's ports (base + 000h..00Fh and base + 100h..107h) into the machine and makes
// it a source of the machine's audio timeline, rendered up to "now" before every change. The
// card must outlive the machine's use of it.
void attachGf1(Machine& machine, Gf1Card& card);
// Maps only the card's ports: a run that watches what a program does with the card, not
// what it sounds like, saves rendering the voices.
void mapGf1Ports(Machine& machine, Gf1Card& card);

}  // namespace pc
