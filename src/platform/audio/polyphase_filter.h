// The resampler's low-pass filter for one ratio of rates, in == out * step / phases: a kernel
// kTapsAtLowerRate (16) frames of the lower rate long, flat within kPassbandLowDb and
// kPassbandHighDb (-0.31 and +0.10 dB) up to kPassbandEdge (0.4) of the lower rate, 80 % of
// its Nyquist frequency, and down from kStopbandEdge (0.6) of it on, 120 % of that frequency,
// so that the images of everything in the passband lie in the stopband: at least kStopbandDb
// (72 dB) down going up to a higher rate in kManyPhases (80) phases or more (the card's every
// rate to 48 kHz takes 80 or more), at least kStopbandAnyRatioDb (62 dB) down for any ratio
// (fewer phases sample the kernel coarsely, and going down to a lower rate the rows' sums
// differ a little from phase to phase, which their scaling to 1 turns into images). The
// stopband is measured to kStopbandMeasuredTo (6) times the lower rate, where the design ends
// (beyond, the kernel's lobes fall off further). These are the figures of the taps as
// designed; tests measure them (tests/platform/resampler_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace pc {

// Allocates on `kAlignment`-byte boundaries.
template <typename T, size_t kAlignment>
struct AlignedAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = AlignedAllocator<U, kAlignment>;
  };
  AlignedAllocator() = default;
  template <typename U>
  explicit AlignedAllocator(const AlignedAllocator<U, kAlignment>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kAlignment)));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(kAlignment)); }
  bool operator==(const AlignedAllocator&) const { return true; }
};

// One row of taps for each of the `phases` positions an output frame can take between two
// input frames, each row summing to 1, in the order successive output frames take them.
struct PolyphaseFilter {
  // The figures above; the edges in fractions of the lower of the two rates.
  static constexpr int kTapsAtLowerRate = 16;
  static constexpr double kPassbandEdge = 0.4;
  static constexpr double kPassbandLowDb = -0.31;
  static constexpr double kPassbandHighDb = 0.10;
  static constexpr double kStopbandEdge = 0.6;
  static constexpr double kStopbandDb = -72;
  static constexpr uint32_t kManyPhases = 80;
  static constexpr double kStopbandAnyRatioDb = -62;
  static constexpr double kStopbandMeasuredTo = 6;

  double inRate = 0, outRate = 0;
  uint32_t phases = 1;  // L: output frames per `step` input frames
  uint32_t step = 1;    // M: input frames per `phases` output frames
  int taps = 0;         // per row, a multiple of 8
  // Each row of 16 taps one cache line, so that no load of eight taps straddles two. Empty
  // until designTaps().
  std::vector<float, AlignedAllocator<float, 64>> coefficients;  // phases rows of `taps`
  std::vector<uint32_t> advances;  // by row: input frames to the next output frame's first tap

  // The whole filter.
  static std::shared_ptr<PolyphaseFilter> design(double inRate, double outRate);
  // Everything but the taps, which take sines and cosines: a resampler that meets only
  // silence needs none of them, and designs them when the first sound comes.
  static std::shared_ptr<PolyphaseFilter> plan(double inRate, double outRate);
  void designTaps();
  bool designed() const { return !coefficients.empty(); }
};

}  // namespace pc
