#include "bench/gusplayer/resampling.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

#include "gusplayer/guscard.h"
#include "platform/audio/resampler.h"
#include "platform/audio/timeline.h"
#include "platform/gf1.h"
#include "platform/machine.h"

namespace resampling {

namespace {

constexpr double kOutRate = pc::AudioTimeline::kOutputRate;
constexpr int kTable = 64;          // samples in the card's looped sine
constexpr int kWindow = 16384;      // output frames measured per tone
constexpr int kSkip = 4096;         // output frames left out at the start of each tone
constexpr double kAudible = 20000;  // the top of the band the images are looked for in

// Mono signal at some rate.
using Signal = std::vector<float>;
using Method = std::function<Signal(const Signal&, double inRate)>;

// One voice of the card at 32 active voices looping a 16-bit sine of kTable samples, at half
// scale, hard left. `frames` frames at each of the frequency values, the left channel.
struct Sweep {
  double rate = 0;
  std::vector<double> tones;  // Hz
  std::vector<Signal> card;   // the card's output for each
};

Sweep cardSweep(int tones, size_t frames) {
  pc::Machine machine;
  pc::Gf1Card card(0x220, 1024);
  card.setOutputGainDb(0);
  machine.mapPorts(0x220, 0x22F, &card);
  machine.mapPorts(0x320, 0x327, &card);
  tarv::GusCard gus(machine);
  gus.gusDetect();
  gus.gusReset();
  std::vector<uint8_t> bytes;
  for (int i = 0; i <= kTable; ++i) {  // the first sample again after the end
    const auto v = int16_t(std::lround(32767 * std::sin(2 * std::numbers::pi * i / kTable)));
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t(uint16_t(v) >> 8));
  }
  gus.gusUploadSample(0x1000, bytes, uint16_t(bytes.size()), false);
  gus.gusSelectVoice(0);
  gus.gusSetPan(0);
  gus.gusSetVolume(0xF000);  // half scale
  // 16-bit voices address words: word 800h is byte 1000h.
  gus.gusStartSample({.startAddress = 0x800,
                      .loopStartAddress = 0x800,
                      .endAddress = 0x800 + kTable,
                      .startControl = 0x0C,
                      .stopControl = 0x0F});
  gus.gusEnableOutput();

  Sweep sweep;
  sweep.rate = card.outputRate();
  const double top = 0.8 * sweep.rate / 2;  // the passband's edge: 80 % of the Nyquist frequency
  std::vector<float> stereo(frames * 2);
  for (int t = 0; t < tones; ++t) {
    const double wanted = 100 * std::pow(top / 100, double(t) / (tones - 1));
    // FC / 1024 samples a frame (bit 0 unused): the tone the card can play nearest to it.
    const auto fc = uint16_t(2 * std::lround(wanted * 512 * kTable / sweep.rate));
    gus.gusSelectVoice(0);
    gus.gusSetFrequency(fc);
    card.render(stereo);
    Signal left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
    sweep.tones.push_back(double(fc / 2) / 512 * sweep.rate / kTable);
    sweep.card.push_back(std::move(left));
  }
  return sweep;
}

Signal polyphase(const Signal& in, double inRate) {
  pc::Resampler r(inRate, kOutRate);
  std::vector<float> stereo(in.size() * 2);
  for (size_t i = 0; i < in.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = in[i];
  const auto body = r.process(stereo);
  std::vector<float> out(body.begin(), body.end());
  const auto tail = r.drain();
  out.insert(out.end(), tail.begin(), tail.end());
  Signal left(out.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  return left;
}

// libsoxr at the quality the timeline used before it had its own resampler.
Signal soxr(const Signal& in, double inRate) {
  Signal out(size_t(double(in.size()) * kOutRate / inRate) + 16);
  size_t produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  soxr_oneshot(inRate, kOutRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
               &produced, &io, &quality, nullptr);
  out.resize(produced);
  return out;
}

Signal linear(const Signal& in, double inRate) {
  Signal out;
  const double step = inRate / kOutRate;
  for (size_t k = 0;; ++k) {
    const double at = double(k) * step;
    const auto i = size_t(at);
    if (i + 1 >= in.size()) break;
    const auto f = float(at - double(i));
    out.push_back(in[i] + (in[i + 1] - in[i]) * f);
  }
  return out;
}

// The amplitude of the component at `hz` in `n` samples from `from` on, through a 4-term
// Blackman-Harris window (side lobes 92 dB down), so a strong tone nearby hides nothing.
double amplitudeAt(const Signal& x, size_t from, size_t n, double rate, double hz) {
  std::complex<double> sum = 0;
  double weights = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * double(i) / double(n - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    sum += w * double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rate);
    weights += w;
  }
  return 2 * std::abs(sum) / weights;
}

struct Quality {
  double gainMin = 1e9, gainMax = -1e9;  // dB, the tones' level out against in
  double worstImage = -1e9;              // dB against the tone, the loudest image or alias
};

Quality measure(const Sweep& sweep, const Method& method) {
  Quality q;
  const auto inWindow = size_t(kWindow * sweep.rate / kOutRate);
  const auto inSkip = size_t(kSkip * sweep.rate / kOutRate);
  for (size_t t = 0; t < sweep.tones.size(); ++t) {
    const double f = sweep.tones[t];
    const Signal out = method(sweep.card[t], sweep.rate);
    const double in = amplitudeAt(sweep.card[t], inSkip, inWindow, sweep.rate, f);
    const double signal = amplitudeAt(out, kSkip, kWindow, kOutRate, f);
    const double gain = 20 * std::log10(signal / in);
    q.gainMin = std::min(q.gainMin, gain);
    q.gainMax = std::max(q.gainMax, gain);
    // What resampling adds: the card's spectrum again around each multiple of its rate,
    // folded at the output's Nyquist frequency where it lies beyond it.
    for (int k = 1; k <= 5; ++k) {
      for (const double image : {k * sweep.rate - f, k * sweep.rate + f}) {
        double at = std::fmod(image, kOutRate);
        if (at > kOutRate / 2) at = kOutRate - at;
        if (at < 20 || at > kAudible || std::abs(at - f) < 100) continue;
        const double level = amplitudeAt(out, kSkip, kWindow, kOutRate, at);
        q.worstImage = std::max(q.worstImage, 20 * std::log10(std::max(level, 1e-12) / signal));
      }
    }
  }
  return q;
}

struct Entry {
  const char* name;
  const char* label;
  Method method;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {"polyphase", "polyphase (the timeline's)", polyphase},
      {"soxr", "libsoxr (LQ, as before)", soxr},
      {"linear", "linear interpolation", linear},
  };
  return list;
}

struct Cost {
  double secondsPerFrame = 0;
  bool median = false;
};
std::map<std::string, Cost>& costs() {
  static std::map<std::string, Cost> c;
  return c;
}

// Ten seconds of the card's output at a tone in the middle of the band, stereo, taken to
// 48 kHz in the 10 ms pieces the timeline hands over.
void BM_Resample(benchmark::State& state, const std::string& name) {
  const Sweep sweep = cardSweep(2, size_t(10 * 19293.75));
  const Signal& mono = sweep.card[1];
  std::vector<float> stereo(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  const size_t piece = 193 * 2;
  std::vector<float> out(size_t(double(mono.size()) * kOutRate / sweep.rate + 4096) * 2);
  double frames = 0;
  // Designed once, as the timeline does for each rate it meets.
  const auto filter = pc::PolyphaseFilter::design(sweep.rate, kOutRate);
  for (auto _ : state) {
    size_t produced = 0;
    if (name == "polyphase") {
      pc::Resampler r(filter);
      for (size_t at = 0; at < stereo.size(); at += piece) {
        const auto got =
            r.process(std::span(stereo).subspan(at, std::min(piece, stereo.size() - at)));
        std::copy(got.begin(), got.end(), out.begin() + long(produced * 2));
        produced += got.size() / 2;
      }
    } else if (name == "soxr") {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
      soxr_error_t error = nullptr;
      soxr_t r = soxr_create(sweep.rate, kOutRate, 2, &error, &io, &quality, nullptr);
      for (size_t at = 0; at < stereo.size(); at += piece) {
        size_t done = 0;
        soxr_process(r, stereo.data() + at, std::min(piece, stereo.size() - at) / 2, nullptr,
                     out.data() + produced * 2, out.size() / 2 - produced, &done);
        produced += done;
      }
      soxr_delete(r);
    } else {
      const double step = sweep.rate / kOutRate;
      for (size_t k = 0;; ++k) {
        const double at = double(k) * step;
        const auto i = size_t(at);
        if (i + 1 >= mono.size()) break;
        const auto f = float(at - double(i));
        for (size_t c = 0; c < 2; ++c) {
          out[2 * k + c] = stereo[2 * i + c] + (stereo[2 * i + 2 + c] - stereo[2 * i + c]) * f;
        }
        produced = k + 1;
      }
    }
    benchmark::DoNotOptimize(out.data());
    frames += double(produced);
  }
  state.counters["s_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

void registerBenchmarks() {
  for (const Entry& e : entries()) {
    benchmark::RegisterBenchmark((std::string("BM_Resample/") + e.name).c_str(), BM_Resample,
                                 std::string(e.name))
        ->Unit(benchmark::kMillisecond);
  }
}

void noteCost(const std::string& benchmarkName, double secondsPerFrame, bool median) {
  const std::string prefix = "BM_Resample/";
  if (benchmarkName.rfind(prefix, 0) != 0) return;
  Cost& cost = costs()[benchmarkName.substr(prefix.size())];
  if (median || !cost.median) cost = {secondsPerFrame, median};
}

void printQuality() {
  const Sweep sweep = cardSweep(40, 24000);
  std::printf(
      "\nThe card's output (%.2f Hz, 32 voices) to 48 kHz: a sine stepped from 100 Hz to "
      "%.0f Hz\n(80 %% of the card's Nyquist frequency) in 40 tones; level out against in, and "
      "the loudest\nimage or alias up to %.0f kHz against the tone:\n",
      sweep.rate, sweep.tones.back(), kAudible / 1000);
  std::printf("%-28s %22s %14s %12s\n", "resampler", "passband (dB)", "images (dB)", "ns a frame");
  Quality ours;
  for (const Entry& e : entries()) {
    const Quality q = measure(sweep, e.method);
    if (std::string(e.name) == "polyphase") ours = q;
    const auto cost = costs().find(e.name);
    std::printf("%-28s %+10.3f .. %+8.3f %14.1f %12.2f\n", e.label, q.gainMin, q.gainMax,
                q.worstImage, cost == costs().end() ? 0.0 : cost->second.secondsPerFrame * 1e9);
  }
  const bool met = ours.gainMin >= -0.5 && ours.gainMax <= 0.5 && ours.worstImage <= -60;
  std::printf("goal: flat within 0.5 dB, images at least 60 dB down: %s\n",
              met ? "met" : "NOT met");
}

}  // namespace resampling
