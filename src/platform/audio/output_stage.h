// The audio timeline's output stage: the sum of the sources, in float (1.0 is full scale),
// rounded to 16 bits, to nearest, ties to even. Nothing goes beyond kCeiling, just below full
// scale: a limiter turns the level down at once when a frame would go beyond it (instant
// attack), holds it for kHoldMs (50 ms, longer than a cycle of any bass note, so a steady loud
// note is turned down once rather than at every peak) after the last such frame, then lets
// it recover with a time constant of kReleaseMs (100 ms). Otherwise it leaves the sound
// alone, and a block within full scale with the limiter at rest is only rounded, in one pass
// with finding its peak; the plain loop, SSE2 and AVX2 (simd.h) give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio/simd.h"

namespace pc {

class OutputStage {
 public:
  static constexpr int kRate = 48000;  // frames a second
  static constexpr float kCeiling = 32767.0f / 32768.0f;
  static constexpr int kHoldMs = 50;
  static constexpr int kReleaseMs = 100;

  // What the stage has seen since the start, per sample (one channel of a frame).
  struct Counts {
    uint64_t samples = 0;
    uint64_t overFullScale = 0;  // beyond full scale: the limiter acted
    uint64_t limited = 0;        // turned down by the limiter, while it acts or recovers
  };

  explicit OutputStage(SimdLevel simd = bestSimdLevel());

  // Takes mix.size() / 2 interleaved stereo frames to out (as many samples).
  void convert(std::span<const float> mix, std::span<int16_t> out);
  // As convert() for a mix of silence, with the limiter at rest.
  void silence(std::span<int16_t> out);
  // The limiter leaves the sound alone: silence in is silence out.
  bool atRest() const { return cut_ == 0.0f; }
  const Counts& counts() const { return counts_; }

 private:
  void limit(std::span<const float> mix, std::span<int16_t> out);

  // Rounds n samples; returns their largest magnitude.
  float (*rounded_)(const float* x, int16_t* out, size_t n);
  // How far the gain is below 1. Kept as that distance, not as the gain: near 1 a float's
  // steps are too coarse for the release's last small steps, which would leave the gain
  // short of rest for good after a deep cut.
  float cut_ = 0.0f;
  int hold_ = 0;  // frames before the gain may recover
  Counts counts_;
};

}  // namespace pc
