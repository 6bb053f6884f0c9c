#include "platform/speaker.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/audio/timeline.h"
#include "platform/pit.h"

namespace pc {

namespace {
constexpr int kSubsamples = 8;               // drive samples averaged into one output sample
constexpr Time kRefreshToggle = 15'085'000;  // port 61h bit 4: memory refresh, 15.085 µs
}  // namespace

Speaker::Speaker(Machine& machine) : machine_(machine) {}

uint8_t Speaker::in8(uint16_t port) {
  if (port != kSystemControlPort) return 0xFF;  // channel 2's count is never read back here
  const Time now = machine_.now();
  const bool refresh = (now / kRefreshToggle) & 1;
  return uint8_t((port61_ & 0x0F) | (refresh ? 0x10 : 0) | (out2At(now) ? 0x20 : 0));
}

void Speaker::out8(uint16_t port, uint8_t value) {
  if (port == kSystemControlPort) {
    if ((value & 3) == (port61_ & 3)) {
      port61_ = uint8_t((port61_ & 3) | (value & 0x0C));
      return;
    }
    changed();
    if ((value & 1) && !gate()) counterStart_ = machine_.now();  // the gate opens: count anew
    port61_ = value & 0x0F;
    return;
  }
  if (port != kPitChannel2Port) return;
  const auto count = count_.write(value);
  if (!count) return;
  changed();
  divisor_ = *count == 0 ? 65536 : *count;
  counterStart_ = machine_.now();
}

void Speaker::control(uint8_t value) {
  const uint8_t access = (value >> 4) & 3;
  if (access == 0) return;  // counter latch
  changed();
  count_.setAccess(access);
  mode_ = (value >> 1) & 7;
  if (mode_ > 5) mode_ &= 3;  // 6 and 7 are modes 2 and 3
}

void Speaker::changed() {
  // The speaker joins the timeline when it is first used; until then it was silent, and
  // runs that never sound it mix exactly as without it.
  if (source_ == 0) {
    sourceStart_ = machine_.now();
    source_ =
        machine_.audio().addSource(kRate, [this](std::span<float> frames) { render(frames); });
    return;
  }
  machine_.audio().syncSource(source_);
}

bool Speaker::driveAt(Time t) const { return dataOn() && out2At(t); }

bool Speaker::out2At(Time t) const {
  // Output 2 stays high with the gate closed, and in the modes other than the square wave
  // but for single clocks that no speaker shows.
  if (!gate() || mode_ != 3) return true;
  const __int128 clocks = __int128(t - counterStart_) * Pit::kInputClockHz / kPicosPerSecond;
  const uint32_t phase = uint32_t(clocks % divisor_);
  return phase < (divisor_ + 1) / 2;
}

void Speaker::render(std::span<float> frames) {
  const size_t count = frames.size() / 2;
  // At rest with the cone settled: silence, at no cost.
  if (!dataOn() && std::abs(lowPass_) < 1e-6 && std::abs(highPassOut_) < 1e-6) {
    lowPass_ = highPassIn_ = highPassOut_ = 0;
    framesRendered_ += count;
    return;  // the frames come cleared
  }
  const double edge = 1 - std::exp(-2 * std::numbers::pi * kEdgeCornerHz / kRate);
  const double hold = std::exp(-2 * std::numbers::pi * kHoldCornerHz / kRate);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t frame = framesRendered_ + i;
    const Time begin = sourceStart_ + Time(__int128(frame) * kPicosPerSecond / kRate);
    const Time end = sourceStart_ + Time(__int128(frame + 1) * kPicosPerSecond / kRate);
    int high = 0;
    for (int k = 0; k < kSubsamples; ++k) {
      high += driveAt(begin + (end - begin) * (2 * k + 1) / (2 * kSubsamples));
    }
    const double drive = double(high) / kSubsamples;
    lowPass_ += edge * (drive - lowPass_);
    highPassOut_ = hold * (highPassOut_ + lowPass_ - highPassIn_);
    highPassIn_ = lowPass_;
    const auto sample = float(highPassOut_ * 2 * kAmplitude / 32768);
    frames[2 * i] = sample;
    frames[2 * i + 1] = sample;
  }
  framesRendered_ += count;
}

}  // namespace pc
