// The quality and the cost of taking the emulated card's output to 48 kHz: the timeline's
// polyphase resampler beside libsoxr and beside linear interpolation (what libxmp mixes with),
// on the same stepped sine sweep played by one voice of the card at 32 active voices.
#pragma once

#include <string>

namespace resampling {

// Registers one benchmark a resampler, named BM_Resample/NAME, each reporting its cost in
// the counter "s_per_frame" (CPU seconds a 48 kHz stereo frame).
void registerBenchmarks();
// Takes a cost figure from a finished run of those benchmarks; the median of repetitions wins.
void noteCost(const std::string& benchmarkName, double secondsPerFrame, bool median);
// Measures the sweep through each resampler and prints the table, with the costs noted.
void printQuality();

}  // namespace resampling
