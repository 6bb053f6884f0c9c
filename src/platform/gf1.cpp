// The GF1 as its ports and registers decode: what each access does to the card's state;
// rendering the voices is gf1_voices.cpp.
#include "platform/gf1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/timeline.h"

namespace pc {

using namespace gf1;

namespace {

// Registers that carry 16 bits; the others take their value from the high data byte.
bool isWideRegister(uint8_t reg) {
  switch (reg & ~kRead) {
    case kFrequency:
    case kLoopStartHigh:
    case kLoopStartLow:
    case kEndHigh:
    case kEndLow:
    case kVolume:
    case kPositionHigh:
    case kPositionLow:
    case kDmaStartAddress:
    case kDramAddressLow:
      return true;
    default:
      return false;
  }
}

}  // namespace

Gf1Card::Gf1Card(uint16_t basePort, int memoryKb)
    : base_(basePort),
      memoryBytes_(uint32_t(std::clamp(memoryKb, 256, 1024)) * 1024),
      dram_(kAddressSpace + kDramPadding),
      outputGain_(float(std::pow(10.0, kDefaultOutputGainDb / 20))),
      mix_(kBlockFrames * 2) {}

void Gf1Card::reset() {
  changing();
  const int voicesBefore = activeVoices_;
  // Only populated memory is ever written, and the copy of byte 0 after the address space.
  std::memset(dram_.data(), 0, memoryBytes_);
  std::memset(dram_.data() + kAddressSpace, 0, kDramPadding);
  voices_ = {};
  mixControl_ = kMixPowerOn;
  voice_ = 0;
  register_ = 0;
  dataLowLatch_ = 0;
  dramAddress_ = 0;
  reset_ = 0x00;
  activeVoices_ = kMinActiveVoices;
  memoryHeard_ = true;
  memoryHeardKnown_ = false;
  if (activeVoices_ != voicesBefore && rateChanged) rateChanged();
}

// ---- Ports

uint8_t Gf1Card::in8(uint16_t port) {
  switch (uint16_t(port - base_)) {
    case kVoiceSelect:
      return voice_;
    case kRegisterSelect:
      return register_;
    case kData16: {
      const uint16_t value = readRegister();
      return uint8_t(isWideRegister(register_) ? value & 0xFF : value);
    }
    case kData8: {
      const uint16_t value = readRegister();
      return uint8_t(isWideRegister(register_) ? value >> 8 : value);
    }
    case kDramData:
      return dramAddress_ < memoryBytes_ ? dram_[dramAddress_] : 0x00;
    default:
      return 0xFF;  // the mix-control port among others is write-only
  }
}

void Gf1Card::out8(uint16_t port, uint8_t value) {
  const auto offset = uint16_t(port - base_);
  // A sample upload is a run of these (and a word to the 16-bit data port), five accesses a
  // byte: tested before the jump table, whose target changes from one access to the next.
  if (offset == kDramData) {
    // Writes to unpopulated memory vanish, so a sizing probe finds the real size.
    if (dramAddress_ < memoryBytes_) {
      // Nothing to tell while memory is known not to be heard: most of an upload.
      if (!memoryHeardKnown_ || memoryHeard_ || !beforeMemoryWrite) beforeDramWrite();
      dram_[dramAddress_] = value;
      if (dramAddress_ == 0) dram_[kAddressSpace] = value;
    }
    return;
  }
  if (offset == kRegisterSelect) {
    register_ = value;
    dataLowLatch_ = 0;
    return;
  }
  if (offset == kData8) {
    const auto word = uint16_t(dataLowLatch_ | (value << 8));
    if (!writeDramAddress(word)) writeRegister(word);
    return;
  }
  outOther8(offset, value);
}

void Gf1Card::beforeDramWrite() {
  if (!beforeMemoryWrite) {
    changing();
  } else if (memoryHeard()) {
    beforeMemoryWrite();
  }
}

void Gf1Card::outOther8(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kMixControl:
      changing();
      mixControl_ = value;
      break;
    case kVoiceSelect:
      voice_ = value & kVoiceSelectBits;
      break;
    case kData16:
      // The low half of a 16-bit register waits for the high half.
      dataLowLatch_ = value;
      break;
    default:
      break;
  }
}

void Gf1Card::out16(uint16_t port, uint16_t value) {
  if (uint16_t(port - base_) == kData16) {
    dataLowLatch_ = uint8_t(value);
    if (!writeDramAddress(value)) writeRegister(value);
    return;
  }
  PortDevice::out16(port, value);
}

size_t Gf1Card::outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values,
                         size_t units) {
  const auto at = [this](uint16_t offset, bool wide) {
    return PortSlot{uint16_t(base_ + offset), wide};
  };
  const PortSlot upload[] = {at(kRegisterSelect, false), at(kData16, true),
                             at(kRegisterSelect, false), at(kData8, false), at(kDramData, false)};
  if (!std::equal(pattern.begin(), pattern.end(), std::begin(upload), std::end(upload))) return 0;
  // Written one by one, each byte would first tell the binding (beforeDramWrite): only while
  // memory is known not to be heard is there nothing to tell.
  if (!memoryHeardKnown_ || memoryHeard_ || !beforeMemoryWrite) return 0;
  // In locals: a byte stored to memory could be any of the members, as far as the compiler
  // knows, and they would be read again at every byte.
  uint8_t* const memory = dram_.data();
  const uint32_t populated = memoryBytes_;
  uint32_t address = dramAddress_;
  const uint16_t* v = values.data();
  size_t done = 0;
  for (; done < units; ++done, v += 5) {
    if (v[0] != kDramAddressLow || v[2] != kDramAddressHigh) break;
    address = v[1] | uint32_t(v[3] & kDramAddressHighBits) << 16;
    // Writes to unpopulated memory vanish, as out8 has it.
    if (address < populated) memory[address] = uint8_t(v[4]);
  }
  if (done > 0) {
    // As the last unit's writes leave them: its select of the high address cleared the latch.
    dramAddress_ = address;
    register_ = kDramAddressHigh;
    dataLowLatch_ = 0;
    // Byte 0's copy after the address space, wherever in the run byte 0 was written.
    memory[kAddressSpace] = memory[0];
  }
  return done;
}

// ---- Registers

void Gf1Card::writeRegister(uint16_t value) {
  const uint8_t high = uint8_t(value >> 8);
  Voice& v = voices_[voice_];
  switch (register_) {
    case kVoiceControl:
      changing();
      // Only a write with both the IRQ-enable and pending bits forces an IRQ pending.
      v.control = (high & (kVoiceIrqPending | kVoiceWaveIrq)) == (kVoiceIrqPending | kVoiceWaveIrq)
                      ? high
                      : uint8_t(high & ~kVoiceIrqPending);
      break;
    case kFrequency:
      changing();
      v.frequency = value;
      break;
    // Loop start and end keep four fraction bits; the current position keeps all nine.
    case kLoopStartHigh:
      changing();
      v.start = (v.start & 0xFFFF) | (uint32_t(value & kAddressHighBits) << 16);
      break;
    case kLoopStartLow:
      changing();
      v.start = (v.start & ~0xFFFFu) | (value & kLoopAddressLowBits);
      break;
    case kEndHigh:
      changing();
      v.end = (v.end & 0xFFFF) | (uint32_t(value & kAddressHighBits) << 16);
      break;
    case kEndLow:
      changing();
      v.end = (v.end & ~0xFFFFu) | (value & kLoopAddressLowBits);
      break;
    case kRampRate:
      v.rampRate = high;
      break;
    case kRampStart:
      v.rampStart = high;
      break;
    case kRampEnd:
      v.rampEnd = high;
      break;
    case kVolume:
      changing();
      v.volume = value;
      break;
    case kPositionHigh:
      changing();
      v.position = (v.position & 0xFFFF) | (uint32_t(value & kAddressHighBits) << 16);
      break;
    case kPositionLow:
      changing();
      v.position = (v.position & ~0xFFFFu) | value;
      break;
    case kPan:
      changing();
      v.pan = high & kPanBits;
      break;
    case kRampControl:
      changing();
      v.rampControl = high & kRampWritable;
      break;
    case kActiveVoices:
      setActiveVoices(high);
      break;
    case kDramAddressLow:
    case kDramAddressHigh:
      writeDramAddress(value);
      break;
    case kReset:
      writeReset(high);
      break;
    default:
      break;  // DMA, timers, sampling and the like: not part of this card's use
  }
}

uint16_t Gf1Card::readRegister() const {
  const Voice& v = voices_[voice_];
  switch (register_) {
    case kRead | kVoiceControl:
      return v.control;
    case kRead | kFrequency:
      return v.frequency;
    case kRead | kLoopStartHigh:
      return uint16_t(v.start >> 16);
    case kRead | kLoopStartLow:
      return uint16_t(v.start);
    case kRead | kEndHigh:
      return uint16_t(v.end >> 16);
    case kRead | kEndLow:
      return uint16_t(v.end);
    case kRead | kRampRate:
      return v.rampRate;
    case kRead | kRampStart:
      return v.rampStart;
    case kRead | kRampEnd:
      return v.rampEnd;
    case kRead | kVolume:
      return v.volume;
    case kRead | kPositionHigh:
      return uint16_t(v.position >> 16);
    case kRead | kPositionLow:
      return uint16_t(v.position);
    case kRead | kPan:
      return v.pan;
    case kRead | kRampControl:
      return v.rampControl;
    case kRead | kActiveVoices:
      return uint16_t(kActiveVoicesFixed | (activeVoices_ - 1));
    case kReset:
      return reset_;
    default:
      return 0x00;
  }
}

void Gf1Card::writeReset(uint8_t value) {
  changing();
  if (!(value & kResetRun)) {
    // Held in reset: every voice and ramp stops, volumes drop to 0, pans centre, and the
    // DAC and IRQ enables clear with it.
    reset_ = 0x00;
    for (Voice& v : voices_) {
      v.control = kVoiceStopped;
      v.rampControl = kRampStopped;
      v.volume = 0;
      v.pan = kPanReset;
    }
    dramAddress_ = 0;
    setActiveVoices(kMinActiveVoices - 1);  // the register holds N - 1
  } else if (!(reset_ & kResetRun)) {
    reset_ = kResetRun;  // leaving reset clears the DAC and IRQ enables; a second write sets them
  } else {
    reset_ = value & (kResetRun | kResetDacOn | kResetIrqOn);
  }
}

void Gf1Card::setActiveVoices(uint8_t value) {
  const int n = std::clamp((value & kActiveVoicesBits) + 1, kMinActiveVoices, kMaxActiveVoices);
  if (n == activeVoices_) return;
  changing();
  activeVoices_ = n;
  if (rateChanged) rateChanged();
}

// ---- Binding

void mapGf1Ports(Machine& machine, Gf1Card& card) {
  const uint16_t base = card.basePort();
  machine.mapPorts(base, base + 0x00F, &card);
  machine.mapPorts(base + 0x100, base + 0x107, &card);
}

void attachGf1(Machine& machine, Gf1Card& card) {
  mapGf1Ports(machine, card);
  AudioTimeline& audio = machine.audio();
  const int source =
      audio.addSource(card.outputRate(), [&card](std::span<float> frames) { card.render(frames); });
  card.beforeChange = [&audio, source] { audio.syncSource(source); };
  card.beforeMemoryWrite = [&audio, source] { audio.syncSource(source); };
  card.rateChanged = [&audio, &card, source] { audio.setSourceRate(source, card.outputRate()); };
}

}  // namespace pc
