// What the emulated GUS costs: 60 s of 32 looping voices at the card's 19293.75 Hz, taken to
// 48 kHz stereo by the machine's audio timeline, beside libopenmpt rendering a 4-channel
// module to 48 kHz stereo. Both are printed as multiples of real time, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "gusplayer/guscard.h"
#include "host/common/version.h"
#include "platform/audio/timeline.h"
#include "platform/gf1.h"
#include "platform/machine.h"

namespace {

// Three benchmarks each produce 60 s of audio per iteration, with setup kept out of the timing,
// and report it as the counter realtime_x. The two card benchmarks build a fresh machine and card
// every iteration, map the card, and only then let startVoices program it through its ports. The
// module benchmark renders a tune that makeModule assembles in memory. RatioReporter picks
// realtime_x out of the finished runs and keeps the best by function name, so renaming a benchmark
// function means renaming it in Finalize too.
constexpr double kSeconds = 60;
constexpr int kOutputRate = 48000;

// Three octaves of twelve semitones, each octave half the periods of the one before (856, 428,
// 214). makeModule relies on this layout: offsets 12 and 24 select the second and third octave.
const std::vector<uint16_t> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                        428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                        214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Small deterministic noise.
struct Noise {
  uint32_t state = 12345;
  int8_t next() {
    state = state * 1664525 + 1013904223;
    // The top byte is taken because the low bits of a generator modulo a power of two repeat after
    // short cycles.
    return int8_t(state >> 24);
  }
};

// Eight looping 8-bit waveforms of assorted lengths.
std::vector<std::vector<int8_t>> waveforms() {
  std::vector<std::vector<int8_t>> waves;
  Noise noise;
  for (int w = 0; w < 8; ++w) {
    // Gives 64, 128, 256, 512, 1024, 2048, 64 and 128 samples for w from 0 to 7.
    const int length = 64 << (w % 6);
    std::vector<int8_t> wave(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
      const double phase = double(i) / length;
      switch (w % 4) {
        case 0:
          wave[size_t(i)] = int8_t(std::lround(100 * std::sin(2 * std::numbers::pi * phase)));
          break;
        case 1:
          wave[size_t(i)] = int8_t(std::lround(200 * phase - 100));
          break;
        case 2:
          wave[size_t(i)] = int8_t(phase < 0.5 ? 80 : -80);
          break;
        default:
          // The generator is shared by waves 3 and 7, so the second noise wave continues the
          // sequence instead of repeating the first.
          wave[size_t(i)] = int8_t(noise.next() / 2);
          break;
      }
    }
    waves.push_back(std::move(wave));
  }
  return waves;
}

// 32 voices looping the waveforms at assorted pitches, volumes and pans, output on. The
// volumes (numbers 2 to 9) keep the sum mostly below full scale, as a mix meant to be heard
// is; a sum clipping all the time would mostly measure the resampler's clipping path.
void startVoices(pc::Machine& machine) {
  const auto waves = waveforms();
  tarv::GusCard gus(machine);
  gus.gusDetect();
  gus.gusReset();
  std::vector<tarv::Instrument> instruments;
  uint32_t cursor = 0;
  for (const auto& wave : waves) {
    std::vector<uint8_t> bytes(wave.begin(), wave.end());
    bytes.push_back(bytes.front());  // the loop start again past the end
    gus.gusUploadSample(cursor, bytes, uint16_t(bytes.size()), false);
    // This is the address of the repeated first byte, not of the wave's last sample. The first
    // wave fills 0 to 63, so end is 64 and the next wave starts at 65.
    const uint32_t end = cursor + uint32_t(wave.size());
    instruments.push_back({.startAddress = cursor,
                           .loopStartAddress = cursor,
                           .endAddress = end,
                           .startControl = 0x08,
                           .stopControl = 0x0B});
    cursor = end + 1;
  }
  for (int v = 0; v < 32; ++v) {
    // The calls below take no voice number and act on the selected voice, so the selection has to
    // come first.
    gus.gusSelectVoice(uint8_t(v));
    // 5 and 36 share no factor, so all 32 voices get different periods. Voices eight apart share
    // waveform and volume and differ in pitch.
    gus.gusSetFrequency(tarv::GusCard::gusFrequencyFromPeriod(kPeriods[size_t(v * 5 % 36)]));
    gus.gusSetPan(uint8_t(v % 16));
    gus.gusStartSample(instruments[size_t(v % 8)], uint8_t(2 + v % 8));
  }
  gus.gusEnableOutput();
}

void BM_Gf1ThirtyTwoVoicesTo48k(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pc::Machine machine;
    pc::Gf1Card card(0x220, 1024);
    pc::attachGf1(machine, card);
    machine.audio().setSink([&frames](std::span<const int16_t> out) {
      frames += int64_t(out.size() / 2);
      benchmark::DoNotOptimize(out.data());
    });
    startVoices(machine);
    state.ResumeTiming();
    // 60 s in picoseconds is 6e13, which needs a 64-bit count.
    machine.waitUntil(pc::Time(kSeconds * double(pc::kPicosPerSecond)));
    // Flushing inside the timed part makes audio still held back count in both the time and the
    // frames.
    machine.audio().flush();
  }
  // The library multiplies this by the iterations and divides by the elapsed time: an iteration of
  // 0.1 s reads as 600.
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["frames_out"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_Gf1ThirtyTwoVoicesTo48k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The card's own share: the same 60 s at its own rate, without the resampler.
void BM_Gf1ThirtyTwoVoicesCardOnly(benchmark::State& state) {
  std::vector<float> buffer(2 * 193);  // 10 ms
  for (auto _ : state) {
    state.PauseTiming();
    pc::Machine machine;
    pc::Gf1Card card(0x220, 1024);
    machine.mapPorts(0x220, 0x22F, &card);
    machine.mapPorts(0x320, 0x327, &card);
    startVoices(machine);
    state.ResumeTiming();
    // Read after startVoices, because a GF1's output rate depends on how many voices are active.
    // At 19293.75 Hz this is 1157625 frames.
    const int64_t total = int64_t(kSeconds * card.outputRate());
    // Whole buffers only: 5999 calls of 193 frames, 182 frames more than asked for.
    for (int64_t done = 0; done < total; done += int64_t(buffer.size() / 2)) {
      card.render(buffer);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // How loud the scene is: its peak and the share of samples at full scale, over 10 s.
  pc::Machine machine;
  // A second, untimed scene on a fresh card, so the loudness figures start from the first sample
  // and cost the measurement nothing.
  pc::Gf1Card card(0x220, 1024);
  machine.mapPorts(0x220, 0x22F, &card);
  machine.mapPorts(0x320, 0x327, &card);
  startVoices(machine);
  std::vector<float> tenSeconds(2 * size_t(10 * card.outputRate()));
  card.render(tenSeconds);
  int peak = 0;
  size_t clipped = 0;
  for (float x : tenSeconds) {
    peak = std::max(peak, int(std::abs(x) * 32768));
    // Counts left and right samples separately, matching the division by the buffer's size below.
    if (std::abs(x) >= 1.0f) ++clipped;
  }
  state.counters["peak"] = peak;
  state.counters["clipped_pct"] = 100.0 * double(clipped) / double(tenSeconds.size());
}
BENCHMARK(BM_Gf1ThirtyTwoVoicesCardOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4-channel "M.K." module, about a minute long: bass, lead with arpeggio, a pad with
// vibrato and volume slides, and noise drums.
std::vector<uint8_t> makeModule() {
  struct Sample {
    std::vector<int8_t> data;
    uint8_t volume;
    bool looped;
  };
  Noise noise;
  std::vector<Sample> samples(4);
  for (int i = 0; i < 64; ++i) samples[0].data.push_back(int8_t(i * 4 - 128));  // saw
  for (int i = 0; i < 256; ++i) samples[1].data.push_back(int8_t((i / 16) % 2 ? 90 : -90));
  for (int i = 0; i < 128; ++i) {
    samples[2].data.push_back(int8_t(std::lround(110 * std::sin(2 * std::numbers::pi * i / 128))));
  }
  for (int i = 0; i < 6000; ++i) {
    // The decay brings every value below 1 from about sample 4367 on, so the drum ends in zeros.
    samples[3].data.push_back(int8_t(noise.next() * std::exp(-i / 900.0)));
  }
  samples[0].volume = 56, samples[1].volume = 40, samples[2].volume = 48, samples[3].volume = 64;
  // The drum's flag stays false from the vector's value-initialisation, so it plays once.
  samples[0].looped = samples[1].looped = samples[2].looped = true;

  std::vector<uint8_t> mod(20, 0);
  const char* title = "bench tune";
  std::copy(title, title + 10, mod.begin());
  auto put16 = [&mod](size_t words) {
    mod.push_back(uint8_t(words >> 8));
    mod.push_back(uint8_t(words));
  };
  for (int s = 0; s < 31; ++s) {
    mod.insert(mod.end(), 22, 0);
    if (s < 4) {
      const Sample& x = samples[size_t(s)];
      // MOD lengths count 16-bit words, high byte first: 6000 bytes are stored as 3000, or 0B B8.
      // Sample lengths must therefore be even.
      put16(x.data.size() / 2);
      mod.push_back(0);  // finetune
      mod.push_back(x.volume);
      put16(0);
      // A loop length of one word is the format's way of saying no loop.
      put16(x.looped ? x.data.size() / 2 : 1);
    } else {
      put16(0);
      mod.push_back(0);
      mod.push_back(0);
      put16(0);
      put16(1);
    }
  }
  const int patterns = 8;
  mod.push_back(patterns);  // song length
  mod.push_back(127);
  // Loaders take the number of patterns from the highest entry here, so unused positions must not
  // exceed the last pattern.
  for (int i = 0; i < 128; ++i) mod.push_back(uint8_t(i < patterns ? i : 0));
  for (char c : std::string("M.K.")) mod.push_back(uint8_t(c));
  // The instrument number is split over the first and third bytes. cell(2, 428, 0, 0x37) gives 01
  // AC 20 37. The period must fit in 12 bits and the effect in 4.
  auto cell = [&mod](int instrument, uint16_t period, int effect, int param) {
    mod.push_back(uint8_t((instrument & 0xF0) | (period >> 8)));
    mod.push_back(uint8_t(period));
    mod.push_back(uint8_t(((instrument & 0x0F) << 4) | effect));
    mod.push_back(uint8_t(param));
  };
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      // Counting rows across patterns lets the melodies run on instead of restarting with each
      // pattern. At the default speed the 512 rows last 61.44 s.
      const int step = p * 64 + row;
      if (row % 2 == 0) {
        // Steps of seven visit all twelve semitones of the lowest octave before repeating.
        cell(1, kPeriods[size_t((step / 2 * 7) % 12)], 0, 0);
      } else {
        cell(0, 0, 0, 0);
      }
      if (row % 4 == 0) {
        cell(2, kPeriods[size_t(12 + (step / 4 * 5) % 12)], 0, 0x37);
      } else {
        cell(0, 0, 0, 0x37);  // arpeggio on the held note
      }
      if (row % 16 == 0) {
        cell(3, kPeriods[size_t(24 + (step / 16 * 3) % 12)], 4, 0x46);
      } else {
        // Vibrato for the first half of the note, then a slide down by 2 a tick. At six ticks a
        // row that is 10 a row, so the volume of 48 reaches zero in the fifth row.
        cell(0, 0, row % 16 < 8 ? 4 : 0xA, row % 16 < 8 ? 0x46 : 0x02);
      }
      // Hits fall on rows 0, 4 and 6 of every eight, the first an octave lower.
      if (row % 4 == 0 || row % 8 == 6) {
        cell(4, row % 8 == 0 ? 428 : 214, 0, 0);
      } else {
        cell(0, 0, 0, 0);
      }
    }
  }
  // The data must follow in header order, since the format stores no offsets.
  for (const Sample& s : samples) mod.insert(mod.end(), s.data.begin(), s.data.end());
  return mod;
}

void BM_LibopenmptModuleTo48k(benchmark::State& state) {
  const std::vector<uint8_t> bytes = makeModule();
  std::vector<int16_t> buffer(2 * 480);
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    openmpt::module mod(bytes);
    mod.set_repeat_count(-1);
    state.ResumeTiming();
    const int64_t total = int64_t(kSeconds) * kOutputRate;
    for (int64_t done = 0; done < total;) {
      const size_t n = mod.read_interleaved_stereo(kOutputRate, buffer.size() / 2, buffer.data());
      // Without this a module that stops delivering would loop forever, as done would no longer
      // grow.
      if (n == 0) break;
      benchmark::DoNotOptimize(buffer.data());
      done += int64_t(n);
      frames += int64_t(n);
    }
  }
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["frames_out"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_LibopenmptModuleTo48k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Prints the usual table, then the two multiples of real time side by side, each the best of
// its repetitions (the least disturbed by whatever else the machine runs).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Repetitions also yield aggregates such as mean and standard deviation, which must not
      // compete for the best.
      if (run.run_type != Run::RT_Iteration) continue;
      auto it = run.counters.find("realtime_x");
      if (it == run.counters.end()) continue;
      double& best = realtime_[run.run_name.function_name];
      best = std::max(best, it->second.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto gus = realtime_.find("BM_Gf1ThirtyTwoVoicesTo48k");
    const auto mpt = realtime_.find("BM_LibopenmptModuleTo48k");
    // A command-line filter can leave either benchmark out, and then there is no ratio to print.
    if (gus == realtime_.end() || mpt == realtime_.end()) return;
    std::printf("GUS card, 32 voices to 48 kHz: %.0fx real time (goal: at least 700x)\n",
                gus->second);
    std::printf("libopenmpt, 4-channel MOD to 48 kHz: %.0fx real time\n", mpt->second);
    std::printf("ratio GUS / libopenmpt: %.2f\n", gus->second / mpt->second);
  }

 private:
  std::map<std::string, double> realtime_;
};

}  // namespace

int main(int argc, char** argv) {
  if (host::printedVersion(argc, argv, "bench-gus", std::cout)) return 0;
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so whatever remains is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
