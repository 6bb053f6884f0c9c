// The resampler's low-pass filter for one ratio of rates, in == out * step / phases: a kernel
// kTapsAtLowerRate (16) frames of the lower rate long, flat within kPassbandLowDb and
// kPassbandHighDb (-0.31 and +0.10 dB) up to kPassbandEdge (0.4) of the lower rate, 80 % of
// its Nyquist frequency, and at least kStopbandDb (73 dB) down from kStopbandEdge (0.6) of it
// on, 120 % of that frequency, so that the images of everything in the passband lie in the
// stopband. These are the figures of the taps as designed, for every ratio; tests measure them
// (tests/platform/resampler_test.cpp).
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
  static constexpr double kStopbandDb = -73;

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
