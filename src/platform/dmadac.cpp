#include "platform/dmadac.h"

#include <algorithm>
#include <vector>

#include "platform/audio/timeline.h"

namespace pc {

DmaDac::DmaDac(Machine& machine) : machine_(machine) {}

DmaDac::~DmaDac() {
  if (source_) machine_.audio().removeSource(source_);
}

uint8_t DmaDac::in8(uint16_t) { return 0xFF; }

void DmaDac::out8(uint16_t port, uint8_t value) {
  const int index = port - kDacRatePort;
  uint16_t& reg = registers_[index / 2];
  const bool high = index % 2 == 1;
  reg = high ? uint16_t((reg & 0x00FF) | (value << 8)) : uint16_t((reg & 0xFF00) | value);
  if (port == kDacControlPort) control(value);
  if (port == kDacRatePort + 1 && source_) machine_.audio().setSourceRate(source_, reg);
  if (port == kDacFramesPort + 1) queueBlock();
}

void DmaDac::control(uint8_t value) {
  const bool play = value & 1;
  if (play && !source_ && registers_[kRate] > 0) {
    source_ = machine_.audio().addSource(registers_[kRate], [this](std::span<float> out) {
      const size_t n = std::min(out.size(), queued_.size());
      for (size_t i = 0; i < n; ++i) out[i] = float(queued_[i]) / 32768.0f;
      queued_.erase(queued_.begin(), queued_.begin() + long(n));
      std::fill(out.begin() + long(n), out.end(), 0.0f);
    });
  } else if (!play && source_) {
    machine_.audio().removeSource(source_);
    source_ = 0;
    queued_.clear();
  }
}

void DmaDac::queueBlock() {
  if (!source_) return;
  std::vector<uint8_t> bytes(size_t(registers_[kFrames]) * 4);
  machine_.peekBlock(linearAddress(registers_[kSegment], 0), bytes);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    queued_.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
  }
}

}  // namespace pc
