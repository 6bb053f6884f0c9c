#include "tools/modwriter/synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace modwriter::synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kAmigaClock = 3546894.6;

// Small deterministic noise source, so every build writes the same bytes.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_) / 2147483648.0f - 1.0f;
  }

 private:
  uint32_t state_;
};

// A voice on the card that reaches the end of a one-shot sample stops there and goes on
// sounding the byte under its position, the first byte of the next sample in memory. So
// every sample begins at zero, and a one-shot fades to zero at its end as well.
Wave silentEnds(Wave w) {
  if (w.data.empty()) return w;
  w.data.front() = 0;
  if (w.loopLength == 0) {
    const std::size_t fade = std::min<std::size_t>(64, w.data.size());
    for (std::size_t i = 0; i < fade; ++i) {
      w.data[w.data.size() - 1 - i] *= float(i) / float(fade);
    }
  }
  return w;
}

// One partial of a periodic waveform: `cycles` whole cycles in `period` samples.
double partial(double t, double cycles, double period) {
  return std::sin(kTwoPi * cycles * t / period);
}

// A sustaining sample: `head` samples shaped by `envelope`, then a loop of `loop` samples at
// the envelope's final level. `wave` must repeat after `loop` samples, so the loop joins.
Wave sustained(uint32_t head, uint32_t loop, const std::function<double(double)>& wave,
               const std::function<double(double)>& envelope) {
  Wave w;
  w.data.resize(head + loop);
  for (uint32_t i = 0; i < head + loop; ++i) {
    double level = envelope(std::min<double>(i, head));
    w.data[i] = float(level * wave(i));
  }
  w.loopStart = head;
  w.loopLength = loop;
  return silentEnds(std::move(w));
}

double saw(double t, double cycles, double period, double rolloff) {
  double sum = 0;
  for (int h = 1; h * cycles < period / 2; ++h) {
    sum += partial(t, h * cycles, period) / std::pow(h, rolloff);
  }
  return sum;
}

float onePoleLowpass(float& state, float in, float k) {
  state += k * (in - state);
  return state;
}

}  // namespace

double rateOfNote(int note) { return kAmigaClock / kPeriods.at(note); }

std::vector<int8_t> toSigned8(const Wave& wave) {
  float peak = 1e-6f;
  for (float v : wave.data) peak = std::max(peak, std::fabs(v));
  std::vector<int8_t> out(wave.data.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = int8_t(std::clamp<long>(std::lround(wave.data[i] / peak * 127.0f), -127, 127));
  }
  return out;
}

std::vector<uint8_t> toUnsigned8(const Wave& wave) {
  std::vector<int8_t> s = toSigned8(wave);
  std::vector<uint8_t> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = uint8_t(s[i] + 128);
  return out;
}

ModSample modSample(const Wave& wave, int volume, std::string name) {
  ModSample s;
  s.data = toSigned8(wave);
  s.volume = volume;
  s.loopStart = wave.loopStart;
  s.loopLength = wave.loopLength;
  s.name = std::move(name);
  return s;
}

MtmSample mtmSample(const Wave& wave, int volume, std::string name) {
  MtmSample s;
  s.data = toUnsigned8(wave);
  s.volume = volume;
  if (wave.loopLength) {
    s.loopStart = wave.loopStart;
    s.loopEnd = wave.loopStart + wave.loopLength;
  }
  s.name = std::move(name);
  return s;
}

Wave bass(int cycle) {
  // Additive saw whose upper partials fade faster than the lower ones, like a filter
  // closing after the pluck; the loop is one cycle of the settled tone.
  const uint32_t head = uint32_t(cycle) * 24;
  const double tau = head / 6.0;
  Wave w;
  w.data.resize(head + cycle);
  for (uint32_t i = 0; i < head + cycle; ++i) {
    double t = std::min<double>(i, head);
    double fade = std::exp(-t / tau);
    double brightness = 0.25 + 0.55 * fade;  // fraction of partials that sound strongly
    double sum = 0;
    for (int h = 1; h < cycle / 2; ++h) {
      double x = double(h) / (cycle / 2.0);
      double gain = std::exp(-std::pow(x / brightness, 2) * 6.0);
      sum += gain * partial(i, h, cycle) / h;
    }
    w.data[i] = float(sum * (0.7 + 0.3 * fade));
  }
  w.loopStart = head;
  w.loopLength = uint32_t(cycle);
  return silentEnds(std::move(w));
}

Wave squareBass(int cycle) {
  auto wave = [cycle](double t) {
    double sum = 0;
    for (int h = 1; h < cycle / 2; h += 2) sum += partial(t, h, cycle) / (h * std::sqrt(h));
    return sum;
  };
  auto envelope = [](double t) {
    return std::min(1.0, t / 8.0) * (0.75 + 0.25 * std::exp(-t / 400));
  };
  return sustained(uint32_t(cycle) * 16, uint32_t(cycle), wave, envelope);
}

Wave lead(int cycle) {
  // Two oscillators, one a little sharp: over the loop the second makes one cycle more than
  // the first, which gives a slow chorus beat and keeps the loop seamless.
  const uint32_t loop = uint32_t(cycle) * 128;
  auto wave = [loop](double t) {
    double a = 0, b = 0;
    for (int h = 1; h * 129.0 < loop / 2.0; ++h) {
      double pulseShape = 1.0 - 0.6 * std::fabs(std::sin(h * std::numbers::pi / 4));
      a += partial(t, h * 128.0, loop) * pulseShape / h;
      b += partial(t, h * 129.0, loop) / h;
    }
    return a + 0.7 * b;
  };
  auto envelope = [](double t) {
    return std::min(1.0, t / 12.0) * (0.8 + 0.2 * std::exp(-t / 200));
  };
  return sustained(1024, loop, wave, envelope);
}

Wave softLead(int cycle) {
  const uint32_t loop = uint32_t(cycle) * 64;
  auto wave = [loop](double t) {
    return partial(t, 64, loop) + 0.3 * partial(t, 65, loop) + 0.25 * partial(t, 192, loop) +
           0.08 * partial(t, 320, loop) + 0.12 * partial(t, 128, loop);
  };
  auto envelope = [](double t) { return std::min(1.0, t / 40.0); };
  return sustained(512, loop, wave, envelope);
}

Wave pad(int cycle) {
  const uint32_t loop = uint32_t(cycle) * 128;
  auto wave = [loop](double t) {
    return saw(t, 128, loop, 1.6) + 0.8 * saw(t, 127, loop, 1.6) + 0.8 * saw(t, 129, loop, 1.6);
  };
  const double head = 4096;
  auto envelope = [head](double t) {
    double x = t / head;
    return x * x * (3 - 2 * x);
  };
  return sustained(uint32_t(head), loop, wave, envelope);
}

Wave pluck(int cycle) {
  Wave w;
  const int length = cycle * 160;
  w.data.resize(length);
  for (int i = 0; i < length; ++i) {
    double sum = 0;
    for (int h = 1; h < cycle / 2; ++h) {
      double decay = std::exp(-double(i) * (1.0 + 0.6 * h) / (cycle * 40.0));
      sum += decay * partial(i, h, cycle) / h;
    }
    w.data[i] = float(sum * std::min(1.0, i / 4.0));
  }
  return silentEnds(std::move(w));
}

Wave bell(int cycle) {
  Wave w;
  const int length = cycle * 256;
  w.data.resize(length);
  const std::pair<int, double> partials[] = {{1, 1.0}, {2, 0.5}, {3, 0.35}, {5, 0.2}, {8, 0.1}};
  for (int i = 0; i < length; ++i) {
    double sum = 0;
    for (auto [h, gain] : partials) {
      sum += gain * std::exp(-double(i) * h / (cycle * 90.0)) * partial(i, h, cycle);
    }
    w.data[i] = float(sum * std::min(1.0, i / 6.0));
  }
  return silentEnds(std::move(w));
}

Wave kick(double rate) {
  Wave w;
  const int length = int(rate * 0.38);
  w.data.resize(length);
  Noise noise(7);
  double phase = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    double freq = 44 + 120 * std::exp(-t / 0.03);
    phase += kTwoPi * freq / rate;
    double body = std::sin(phase) * std::exp(-t / 0.14);
    double click = t < 0.004 ? noise.next() * (1 - t / 0.004) * 0.5 : 0;
    w.data[i] = float(std::tanh(1.6 * (body + click)));
  }
  return silentEnds(std::move(w));
}

Wave snare(double rate) {
  Wave w;
  const int length = int(rate * 0.26);
  w.data.resize(length);
  Noise noise(11);
  float low = 0, high = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    float n = noise.next();
    float lp = onePoleLowpass(low, n, 0.6f);
    float band = lp - onePoleLowpass(high, lp, 0.08f);
    double tone = std::sin(kTwoPi * 180 * t) * std::exp(-t / 0.035) * 0.6 +
                  std::sin(kTwoPi * 330 * t) * std::exp(-t / 0.02) * 0.3;
    w.data[i] = float(tone + band * 1.6 * std::exp(-t / 0.07));
  }
  return silentEnds(std::move(w));
}

namespace {
Wave metal(double rate, double seconds, double tau, uint32_t seed) {
  Wave w;
  const int length = int(rate * seconds);
  w.data.resize(length);
  Noise noise(seed);
  float previous = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    float n = noise.next();
    float high = n - previous;  // first difference: keeps the hiss, drops the rumble
    previous = n;
    w.data[i] = float(high * std::exp(-t / tau) * std::min(1.0, t * rate / 3));
  }
  return silentEnds(std::move(w));
}
}  // namespace

Wave hihat(double rate) { return metal(rate, 0.07, 0.018, 23); }
Wave openHat(double rate) { return metal(rate, 0.32, 0.1, 29); }
Wave crash(double rate) { return metal(rate, 1.1, 0.38, 31); }

Wave clap(double rate) {
  Wave w;
  const int length = int(rate * 0.22);
  w.data.resize(length);
  Noise noise(37);
  float low = 0, high = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    float n = noise.next();
    float lp = onePoleLowpass(low, n, 0.5f);
    float band = lp - onePoleLowpass(high, lp, 0.15f);
    // Three quick slaps then the room's tail.
    double env = 0;
    for (double start : {0.0, 0.011, 0.022}) {
      if (t >= start) env = std::max(env, std::exp(-(t - start) / 0.006));
    }
    if (t >= 0.03) env = std::max(env, 0.7 * std::exp(-(t - 0.03) / 0.05));
    w.data[i] = float(band * env);
  }
  return silentEnds(std::move(w));
}

Wave tom(double rate) {
  Wave w;
  const int length = int(rate * 0.3);
  w.data.resize(length);
  double phase = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / rate;
    phase += kTwoPi * (110 + 60 * std::exp(-t / 0.05)) / rate;
    w.data[i] = float(std::sin(phase) * std::exp(-t / 0.1));
  }
  return silentEnds(std::move(w));
}

}  // namespace modwriter::synth
