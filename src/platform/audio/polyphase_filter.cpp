#include "platform/audio/polyphase_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace pc {

namespace {

// The low-pass kernel, in frames of the lower rate: h(t) = sum of kKernel[m] cos(pi m t / 8)
// for |t| < 8, zero beyond. Its coefficients are a weighted least-squares fit of a response
// of 1 over the passband and 0 from the stopband's edge to 6 times the rate, with h(8) = 0;
// the passband up to 0.15 of the rate weighs 300 times the rest of it (flat there within
// 0.004 dB), and the stopband's weights are refined by Lawson's iteration (20 rounds) until its
// error is nearly even (scripts/design-kernel prints them; a Kaiser-windowed sinc this short
// stays near 60 dB down). The response is a sum of sinc lobes at m / 16 of the rate: terms
// beyond 12 add nothing that matters.
constexpr double kKernel[] = {
    6.2500000000e-02, 1.2495325852e-01,  1.2497747837e-01, 1.2523333087e-01, 1.2544650681e-01,
    1.2415957297e-01, 1.2595533934e-01,  9.7171564337e-02, 3.4840282510e-02, 2.7820903562e-03,
    6.8422799308e-07, -2.8013127753e-05, 2.3372059360e-05,
};
constexpr double kKernelHalfWidth = PolyphaseFilter::kTapsAtLowerRate / 2.0;  // either side

// Ratios are taken as fractions with at most this many phases; every rate a device of the
// machine uses (the card's 617400 / N, whole rates in Hz) is exact well below it.
constexpr uint32_t kMaxPhases = 4096;

// The best fraction numerator / denominator for `ratio` with a denominator up to `limit`,
// from its continued fraction.
std::pair<uint32_t, uint32_t> fractionOf(double ratio, uint32_t limit) {
  uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = ratio;
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(x);
    const uint64_t h2 = uint64_t(a) * h1 + h0;
    const uint64_t k2 = uint64_t(a) * k1 + k0;
    if (k2 > limit || h2 > UINT32_MAX) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double rest = x - a;
    if (rest < 1e-9 || std::abs(double(h1) / double(k1) - ratio) < 1e-12 * ratio) break;
    x = 1 / rest;
  }
  if (k1 == 0) return {uint32_t(std::max(1.0, std::round(ratio))), 1};
  return {uint32_t(std::max<uint64_t>(h1, 1)), uint32_t(k1)};
}

}  // namespace

std::shared_ptr<PolyphaseFilter> PolyphaseFilter::design(double inRate, double outRate) {
  auto f = plan(inRate, outRate);
  f->designTaps();
  return f;
}

std::shared_ptr<PolyphaseFilter> PolyphaseFilter::plan(double inRate, double outRate) {
  auto f = std::make_shared<PolyphaseFilter>();
  f->inRate = inRate;
  f->outRate = outRate;
  const auto [step, phases] = fractionOf(inRate / outRate, kMaxPhases);
  f->step = step;
  f->phases = phases;
  // The taps span the same time at the lower rate whichever way the ratio goes.
  const double lower = std::min(inRate, outRate);
  f->taps = 8 * int(std::ceil(kTapsAtLowerRate * inRate / lower / 8));
  f->advances.resize(phases);
  for (uint32_t k = 0; k < phases; ++k) {
    const auto p = uint32_t(uint64_t(k) * step % phases);
    // From phase p the next frame lies step / phases input frames on, and one more where the
    // fractions carry.
    f->advances[k] = step / phases + (p + step % phases >= phases);
  }
  return f;
}

void PolyphaseFilter::designTaps() {
  const double lower = std::min(inRate, outRate);
  const auto width = size_t(taps);  // taps a row
  const int half = taps / 2;
  // The kernel's angle pi t / 8 per input frame (t in frames of the lower rate), and how far
  // from a row's centre it reaches.
  const double stepAngle = std::numbers::pi * (lower / inRate) / kKernelHalfWidth;
  const double reach = kKernelHalfWidth * inRate / lower;
  // cos(m a) for each term by the recurrence cos(m a) = 2 cos a cos((m - 1) a) - cos((m - 2) a),
  // and cos a from the sum formula over the row's first angle and the taps' steps: a sine or
  // cosine for every tap would take longer than much of a render.
  std::vector<double> sinStep(width), cosStep(width), h(width);
  for (size_t t = 0; t < width; ++t) {
    sinStep[t] = std::sin(stepAngle * double(t));
    cosStep[t] = std::cos(stepAngle * double(t));
  }
  coefficients.resize(size_t(phases) * width);
  // Row k serves output frame k of each period of `phases` frames, whose phase is
  // k * step mod phases: the rows lie in the order they are used, so the resampler reads the
  // table straight through instead of jumping about in it. The kernel is even, so phase
  // phases - p is phase p's row backwards: the first pass computes phases up to half, the
  // second mirrors them.
  std::vector<uint32_t> rowOfPhase(phases);
  for (uint32_t k = 0; k < phases; ++k) rowOfPhase[uint32_t(uint64_t(k) * step % phases)] = k;
  auto row = [&](uint32_t p) { return coefficients.data() + size_t(rowOfPhase[p]) * width; };
  for (uint32_t p = 0; p <= phases / 2; ++p) {
    // Tap t lies d0 - t input frames from the output frame's centre.
    const double d0 = double(p) / phases + half - 1;
    const double sin0 = std::sin(stepAngle * d0), cos0 = std::cos(stepAngle * d0);
    double sum = 0;
    for (size_t t = 0; t < width; ++t) {
      const double d = d0 - double(t);
      double value = 0;
      if (std::abs(d) < reach) {
        const double c1 = cos0 * cosStep[t] + sin0 * sinStep[t];  // cos(stepAngle * d)
        double before = 1, current = c1;
        value = kKernel[0] + kKernel[1] * c1;
        for (size_t m = 2; m < std::size(kKernel); ++m) {
          const double next = 2 * c1 * current - before;
          before = current;
          current = next;
          value += kKernel[m] * current;
        }
      }
      h[t] = value;
      sum += value;
    }
    float* out = row(p);
    for (size_t t = 0; t < width; ++t) out[t] = float(h[t] / sum);
  }
  for (uint32_t p = phases / 2 + 1; p < phases; ++p) {
    const float* mirror = row(phases - p);
    float* out = row(p);
    for (size_t t = 0; t < width; ++t) out[t] = mirror[width - 1 - t];
  }
}

}  // namespace pc
