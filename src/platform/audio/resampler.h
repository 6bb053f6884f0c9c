// Takes interleaved stereo frames from one rate to another through a PolyphaseFilter
// (polyphase_filter.h states its figures). Output frame k is centred on input position
// k * step / phases, so the sound keeps its timing; the filter waits for taps / 2 input frames
// past a frame's centre before it produces that frame. Each frame's sums are added in the same
// order by the plain loop, SSE2 and AVX (simd.h), so every level gives the same bits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/audio/polyphase_filter.h"
#include "platform/audio/simd.h"

namespace pc {

class Resampler {
 public:
  // A filter that is only planned is designed by the first input that is not silence; the
  // frames are the same as with a designed one.
  explicit Resampler(std::shared_ptr<PolyphaseFilter> filter, SimdLevel simd = bestSimdLevel());
  Resampler(double inRate, double outRate) : Resampler(PolyphaseFilter::design(inRate, outRate)) {}

  // Takes input frames; returns every output frame they complete (valid until the next call).
  std::span<const float> process(std::span<const float> in);
  // Ends the input as if silence followed; returns every output frame centred before its end
  // (valid until the next call), and starts afresh.
  std::span<const float> drain();

 private:
  void reset();

  std::shared_ptr<PolyphaseFilter> filter_;
  SimdLevel simd_;
  std::vector<float> left_, right_;  // input still needed, and perhaps some before it
  size_t first_ = 0;                 // where the next output frame's first tap lies in it
  uint32_t row_ = 0;                 // the filter's row for the next output frame
  std::vector<float> out_;           // what a call returns; it only grows
  std::vector<float> tail_;          // what draining returns
  uint64_t inputFrames_ = 0;
  uint64_t outputFrames_ = 0;
};

}  // namespace pc
