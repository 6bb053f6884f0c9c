// The GF1 card on its own: registers, memory and the sound its voices make, measured from
// rendered frames.
#include "platform/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pc {
namespace {

constexpr uint16_t kBase = 0x240;

// Drives the card through its ports as a program would.
struct Card {
  Gf1Card card;
  // The chip's own levels: its voices summed at unity.
  explicit Card(int memoryKb = 1024) : card(kBase, memoryKb) { card.setOutputGainDb(0); }

  void out8(uint16_t offset, uint8_t value) { card.out8(kBase + offset, value); }
  void reg8(uint8_t reg, uint8_t value) {
    out8(0x103, reg);
    out8(0x105, value);
  }
  void reg16(uint8_t reg, uint16_t value) {
    out8(0x103, reg);
    card.out16(kBase + 0x104, value);
  }
  uint16_t read16(uint8_t reg) {
    out8(0x103, reg);
    return card.in16(kBase + 0x104);
  }
  uint8_t read8(uint8_t reg) {
    out8(0x103, reg);
    return card.in8(kBase + 0x105);
  }
  void poke(uint32_t address, uint8_t value) {
    reg16(0x43, address & 0xFFFF);
    reg8(0x44, uint8_t(address >> 16));
    out8(0x107, value);
  }
  uint8_t peek(uint32_t address) {
    reg16(0x43, address & 0xFFFF);
    reg8(0x44, uint8_t(address >> 16));
    return card.in8(kBase + 0x107);
  }
  void pokeBlock(uint32_t address, const std::vector<int8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) poke(address + uint32_t(i), uint8_t(bytes[i]));
  }
  // Out of reset with the DAC on, line out on, and the given number of voices.
  void run(int voices = 32) {
    reg8(0x4C, 0x01);
    reg8(0x4C, 0x07);
    reg8(0x0E, uint8_t(0xC0 | (voices - 1)));
    out8(0x000, 0x00);
  }
  void address(uint8_t highReg, uint32_t a) {
    reg16(highReg, uint16_t(a >> 7));
    reg16(highReg + 1, uint16_t((a & 0x7F) << 9));
  }
  struct Voice {
    uint8_t number = 0;
    uint32_t start = 0, loopStart = 0, end = 0;
    uint16_t frequency = 0x400;
    uint16_t volume = 0xFFFF;
    uint8_t pan = 0;
    uint8_t control = 0x08;
  };
  void play(const Voice& v) {
    out8(0x102, v.number);
    reg8(0x00, 0x03);
    reg16(0x01, v.frequency);
    address(0x0A, v.start);
    address(0x02, v.loopStart);
    address(0x04, v.end);
    reg16(0x09, v.volume);
    reg8(0x0C, v.pan);
    reg8(0x0D, 0x03);
    reg8(0x00, v.control);
  }
  // The card's float output in 16-bit steps, rounded and saturated as a 16-bit DAC would.
  std::vector<int16_t> render(size_t frames) {
    std::vector<float> mix(frames * 2);
    card.render(mix);
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = int16_t(std::clamp(std::nearbyint(mix[i] * 32768.0f), -32768.0f, 32767.0f));
    }
    return out;
  }
};

std::vector<int16_t> channel(const std::vector<int16_t>& stereo, int side) {
  std::vector<int16_t> out;
  for (size_t i = size_t(side); i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// Levels of the chip's documented volume curve: FFFxh plays at 0.998 of full scale (511/512,
// -0.02 dB); each exponent step down is 6.02 dB.
constexpr double kFullVolume = 511.0 / 512;
double amplitudeOfDb(double db) { return std::pow(10.0, db / 20); }

struct Noise {
  uint32_t state = 99;
  int8_t next() {
    state = state * 1664525 + 1013904223;
    return int8_t(state >> 24);
  }
};

// A 64-byte sine cycle plus a copy of its first byte past the loop end.
std::vector<int8_t> sineCycle() {
  std::vector<int8_t> s;
  for (int i = 0; i <= 64; ++i) {
    s.push_back(int8_t(std::lround(127 * std::sin(2 * std::numbers::pi * (i % 64) / 64))));
  }
  return s;
}

// Pitch from the first and last upward zero crossings, located between frames.
struct Measured {
  double frequency = 0;
  double rms = 0;
};
Measured measure(const std::vector<int16_t>& x, double rate) {
  double first = -1, last = -1;
  size_t firstIndex = 0, lastIndex = 0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) {
        first = t;
        firstIndex = i;
      }
      last = t;
      lastIndex = i;
      ++crossings;
    }
  }
  Measured m;
  if (crossings < 2) return m;
  m.frequency = (crossings - 1) * rate / (last - first);
  double sum = 0;
  for (size_t i = firstIndex; i < lastIndex; ++i) sum += double(x[i]) * x[i];
  m.rms = std::sqrt(sum / double(lastIndex - firstIndex));
  return m;
}

double rmsOf(const std::vector<int16_t>& x) {
  double sum = 0;
  for (int16_t v : x) sum += double(v) * v;
  return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

TEST(Gf1Sound, LoopedSineHasThePitchAndLevelOfTheFormulas) {
  struct Case {
    int voices;
    uint16_t period;
    uint16_t volume;
    uint8_t pan;
    double volumeDb;  // the chip's documented level for the volume
  };
  const std::vector<int8_t> sine = sineCycle();
  double sineRms = 0;
  for (int i = 0; i < 64; ++i) sineRms += double(sine[i]) * sine[i];
  sineRms = std::sqrt(sineRms / 64) * 256;

  for (const Case c : {Case{32, 428, 0xFFFF, 0, -0.02}, Case{32, 428, 0xF000, 15, -6.02},
                       Case{32, 428, 0xF700, 7, -2.87}, Case{32, 856, 0xD000, 3, -18.06},
                       Case{14, 428, 0xE000, 8, -12.04}, Case{20, 113, 0xA000, 12, -36.12}}) {
    SCOPED_TRACE(testing::Message() << "voices " << c.voices << " period " << c.period << " volume "
                                    << std::hex << c.volume << " pan " << std::dec << int(c.pan));
    Card g;
    g.run(c.voices);
    const double rate = 617400.0 / c.voices;
    EXPECT_DOUBLE_EQ(g.card.outputRate(), rate);
    g.pokeBlock(0x1000, sine);
    const uint16_t fc = uint16_t(184320 / c.period);
    g.play({.number = 3,
            .start = 0x1000,
            .loopStart = 0x1000,
            .end = 0x1040,
            .frequency = fc,
            .volume = c.volume,
            .pan = c.pan});
    const auto out = g.render(size_t(rate));              // one second
    const double pitch = (fc & ~1) / 1024.0 * rate / 64;  // FC bit 0 does not count
    const double amp = amplitudeOfDb(c.volumeDb);
    const double gains[2] = {std::sqrt((15 - c.pan) / 15.0), std::sqrt(c.pan / 15.0)};
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side == 0 ? "left" : "right");
      const Measured m = measure(channel(out, side), rate);
      const double expectedRms = sineRms * amp * gains[side];
      if (gains[side] == 0) {
        EXPECT_EQ(rmsOf(channel(out, side)), 0);
        continue;
      }
      EXPECT_NEAR(m.frequency, pitch, pitch * 1e-4);
      EXPECT_NEAR(m.rms, expectedRms, expectedRms * 0.005 + 0.5);
    }
  }
}

TEST(Gf1Sound, PeriodFourTwentyEightPlaysAboutEightThousandBytesASecond) {
  Card g;
  g.run();
  g.pokeBlock(0, sineCycle());
  g.play({.start = 0, .loopStart = 0, .end = 64, .frequency = 184320 / 428});
  const Measured m = measure(channel(g.render(19294), 0), 19293.75);
  EXPECT_NEAR(m.frequency * 64, 8102, 1);
}

TEST(Gf1Sound, PanFollowsTheConstantPowerLaw) {
  // Attenuation in dB, left and right, for pans 0 to 8 (the rest mirror them).
  struct Case {
    uint8_t pan;
    double leftDb, rightDb;
  };
  const double mute = -1000;
  for (const Case c :
       {Case{0, 0, mute}, Case{1, 0.30, 11.76}, Case{2, 0.62, 8.75}, Case{3, 0.97, 6.99},
        Case{4, 1.35, 5.74}, Case{5, 1.76, 4.77}, Case{6, 2.22, 3.98}, Case{7, 2.73, 3.31},
        Case{8, 3.31, 2.73}, Case{15, mute, 0}}) {
    SCOPED_TRACE(testing::Message() << "pan " << int(c.pan));
    Card g;
    g.run();
    g.pokeBlock(0, std::vector<int8_t>(17, 100));
    g.play({.start = 0, .loopStart = 0, .end = 16, .volume = 0xFFFF, .pan = c.pan});
    const auto out = g.render(100);
    const double full = 100 * 256 * kFullVolume;
    const double dbs[2] = {c.leftDb, c.rightDb};
    double power = 0;
    for (int side = 0; side < 2; ++side) {
      const double level = out[size_t(50 * 2 + side)];
      power += (level / full) * (level / full);
      if (dbs[side] == mute) {
        EXPECT_EQ(level, 0);
      } else {
        EXPECT_NEAR(20 * std::log10(full / level), dbs[side], 0.01);
      }
    }
    EXPECT_NEAR(power, 1.0, 1e-3);
  }
}

TEST(Gf1Sound, OneShotStopsAtItsEnd) {
  // 100 bytes of 64, then the byte after the end; the position moves FC / 1024 a frame and
  // FC bit 0 does not count.
  struct Case {
    uint16_t frequency;
    int soundingFrames;
  };
  for (const Case c :
       {Case{1024, 100}, Case{1025, 100}, Case{768, 134}, Case{2048, 50}, Case{3000, 35}}) {
    SCOPED_TRACE(testing::Message() << "FC " << c.frequency);
    Card g;
    g.run();
    g.pokeBlock(0x2000, std::vector<int8_t>(100, 64));
    g.play({.number = 5,
            .start = 0x2000,
            .loopStart = 0x2000,
            .end = 0x2064,
            .frequency = c.frequency,
            .control = 0x00});
    const auto left = channel(g.render(200), 0);
    int sounding = 0;
    while (sounding < 200 && left[size_t(sounding)] != 0) ++sounding;
    EXPECT_EQ(sounding, c.soundingFrames);
    for (size_t i = size_t(sounding); i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
    EXPECT_EQ(g.card.voiceControl(5) & 0x01, 0x01);  // the chip flags the voice stopped
    EXPECT_EQ(g.card.voicePosition(5), 0x2064u << 9);
  }
}

TEST(Gf1Sound, AStoppedVoiceIsSilentOnceItsRampHasStoppedToo) {
  // A one-shot that reached its end with the ramp stopped (as the player leaves every voice)
  // leaves no offset behind; with the ramp running the voice holds the byte under it.
  for (const bool rampRunning : {false, true}) {
    for (const int8_t after : {int8_t(0), int8_t(50), int8_t(-90)}) {
      Card g;
      g.run();
      g.pokeBlock(0, std::vector<int8_t>(10, 20));
      g.poke(10, uint8_t(after));
      g.play({.start = 0, .loopStart = 0, .end = 10, .control = 0x00});
      if (rampRunning) g.reg8(0x0D, 0x00);
      const auto left = channel(g.render(50), 0);
      EXPECT_EQ(left[5], std::lround(20 * 256 * kFullVolume));
      const long held = rampRunning ? std::lround(after * 256 * kFullVolume) : 0;
      EXPECT_EQ(left[40], held) << int(after) << " ramp running " << rampRunning;
    }
  }
}

// Where a looped voice is, in 1/512 sample, and which way it runs, once it has travelled
// `distance` from `from` inside the loop [loopStart, end]: computed from the whole distance,
// as a loop that keeps the overshoot at each bound plays.
struct LoopPlace {
  int64_t position;
  bool backward;
};
LoopPlace placeInLoop(uint8_t control, int64_t from, int64_t distance, int64_t loopStart,
                      int64_t end) {
  const int64_t length = end - loopStart;
  const bool bidirectional = control & 0x10;
  if (!(control & 0x40)) {  // forward: the end is reached at or past it
    const int64_t t = from + distance;
    if (t < end) return {t, false};
    if (!bidirectional) return {loopStart + (t - end) % length, false};
    const int64_t u = (t - end) % (2 * length);  // the way back, then forward again
    return u < length ? LoopPlace{end - u, true} : LoopPlace{loopStart + (u - length), false};
  }
  const int64_t t = from - distance;  // backward: the loop start is reached at or below it
  if (t > loopStart) return {t, true};
  if (!bidirectional) return {end - (loopStart - t) % length, true};
  const int64_t u = (loopStart - t) % (2 * length);
  return u < length ? LoopPlace{loopStart + u, false} : LoopPlace{end - (u - length), true};
}

TEST(Gf1Sound, LoopsCarryTheOvershootPastTheirBounds) {
  // Loop from byte 10 to 20. Forward, the overshoot past the end goes on from the loop
  // start; backward, the overshoot below the loop start goes on from the end; back and
  // forth, the voice turns at either bound with the overshoot reflected, and its control's
  // direction bit turns with it. Steps from a quarter sample to just under the loop's length.
  struct Case {
    uint8_t control;
    uint32_t from;  // the byte the voice starts at
  };
  for (const Case c : {Case{0x08, 0}, Case{0x48, 20}, Case{0x48, 15}, Case{0x18, 0}, Case{0x18, 12},
                       Case{0x58, 20}, Case{0x58, 15}}) {
    for (const uint16_t frequency : std::initializer_list<uint16_t>{1536, 1030, 9000, 250}) {
      SCOPED_TRACE(testing::Message() << std::hex << "control " << int(c.control) << std::dec
                                      << " from " << c.from << " FC " << frequency);
      Card g;
      g.run();
      g.play({.number = 7,
              .start = c.from,
              .loopStart = 10,
              .end = 20,
              .frequency = frequency,
              .control = c.control});
      const int64_t step = frequency >> 1;
      for (int n = 1; n <= 300; ++n) {
        g.render(1);
        const LoopPlace expected =
            placeInLoop(c.control, c.from * 512, n * step, 10 * 512, 20 * 512);
        ASSERT_EQ(int64_t(g.card.voicePosition(7)), expected.position)
            << "after " << n << " frames";
        ASSERT_EQ((g.card.voiceControl(7) & 0x40) != 0, expected.backward)
            << "after " << n << " frames";
      }
    }
  }
}

TEST(Gf1Sound, VolumeFollowsTheChipsDocumentedCurve) {
  // The documented levels of the hardware's small-float curve, in dB of full scale; F70h is
  // where it differs most from the pure exponential many emulators use (-3.36 dB there).
  // The low four bits are ignored, and volume 0 is silence.
  struct Case {
    uint16_t volume;
    double db;
    double tolerance;  // the documented figure's rounding
  };
  const double silent = -1000;
  for (const Case c :
       {Case{0xFFF0, -0.02, 0.006}, Case{0xFFFF, -0.02, 0.006}, Case{0xF700, -2.87, 0.006},
        Case{0xF000, -6.02, 0.006}, Case{0xE000, -12.04, 0.006}, Case{0xD000, -18.06, 0.006},
        Case{0x0010, -96.3, 0.05}, Case{0x000F, silent, 0}, Case{0x0000, silent, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "volume " << c.volume);
    Card g;
    g.run();
    g.pokeBlock(0, std::vector<int8_t>(17, 64));  // half of full scale
    g.play({.start = 0, .loopStart = 0, .end = 16, .volume = c.volume, .pan = 0});
    std::vector<float> mix(2 * 8);
    g.card.render(mix);
    const double level = double(mix[2 * 4]) / 0.5;  // left, at full gain with pan 0
    if (c.db == silent) {
      EXPECT_EQ(level, 0);
    } else {
      EXPECT_NEAR(20 * std::log10(level), c.db, c.tolerance);
    }
  }
}

TEST(Gf1Sound, InterpolatesTowardTheNextByteInMemory) {
  // Quarter-sample steps between bytes 0, 64 and -64; the last point leans toward the byte
  // after the loop end (here 32), as the chip fetches whatever follows.
  Card g;
  g.run();
  g.pokeBlock(0, {0, 64, -64, 32});
  g.play({.start = 0, .loopStart = 0, .end = 3, .frequency = 256});
  const auto left = channel(g.render(12), 0);
  const double expected[12] = {0, 16, 32, 48, 64, 32, 0, -32, -64, -40, -16, 8};
  const double scale = 256 * kFullVolume;
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(left[size_t(i)], expected[i] * scale, 0.5) << i;
}

TEST(Gf1Sound, RenderingInOneGoEqualsRenderingFrameByFrame) {
  // However the frames are asked for, a voice plays the same samples: long runs and single
  // frames take different paths through the mixer.
  struct Case {
    uint16_t frequency;
    uint8_t control;  // loop, bidirectional, backward, 16-bit, one-shot
  };
  std::vector<int8_t> bytes;
  Noise noise;
  for (int i = 0; i < 301; ++i) bytes.push_back(int8_t(noise.next()));
  for (const Case c :
       {Case{430, 0x08}, Case{1631, 0x08}, Case{215, 0x18}, Case{3001, 0x48}, Case{777, 0x58},
        Case{1024, 0x00}, Case{600, 0x0C}, Case{2048, 0x08}, Case{2050, 0x08}, Case{64000, 0x08}}) {
    SCOPED_TRACE(testing::Message()
                 << "FC " << c.frequency << std::hex << " control " << int(c.control));
    Card whole, stepped;
    const uint32_t unit = (c.control & 0x04) ? 2 : 1;  // 16-bit voices count in words
    for (Card* g : {&whole, &stepped}) {
      g->run();
      g->pokeBlock(0x3000, bytes);
      g->play({.number = 2,
               .start = 0x3040 / unit,
               .loopStart = 0x3010 / unit,
               .end = 0x3100 / unit,
               .frequency = c.frequency,
               .pan = 4,
               .control = c.control});
    }
    const auto expected = whole.render(3000);
    std::vector<int16_t> got;
    for (int n : {1, 2, 3, 5, 7, 4, 9, 1000, 1, 1968}) {
      const auto part = stepped.render(size_t(n));
      got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
    EXPECT_EQ(whole.card.voicePosition(2), stepped.card.voicePosition(2));
    EXPECT_GT(rmsOf(expected), 0);
  }
}

TEST(Gf1Sound, SixteenBitVoicesAddressWordsInsideTheirBank) {
  // Word index A plays the word at byte (A & C0000h) | ((A & 1FFFFh) << 1).
  struct Case {
    uint32_t wordAddress;
    uint32_t byteAddress;
  };
  for (const Case c : {Case{0x00100, 0x00200}, Case{0x48000, 0x50000}, Case{0xC1234, 0xC2468},
                       Case{0x9FFFE, 0xBFFFC}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "word address " << c.wordAddress);
    Card g;
    g.run();
    const int16_t value = -12345;
    for (int i = 0; i < 8; i += 2) {
      g.poke(c.byteAddress + uint32_t(i), uint8_t(value & 0xFF));
      g.poke(c.byteAddress + uint32_t(i) + 1, uint8_t(uint16_t(value) >> 8));
    }
    g.play({.start = c.wordAddress,
            .loopStart = c.wordAddress,
            .end = c.wordAddress + 2,
            .control = 0x0C});
    const auto left = channel(g.render(8), 0);
    for (int16_t s : left) EXPECT_EQ(s, std::lround(value * kFullVolume));
  }
}

TEST(Gf1Sound, VoicesSumAndSaturate) {
  struct Case {
    int8_t sample;
    int voices;
    int16_t expected;
  };
  const double a = kFullVolume;
  for (const Case c : {Case{40, 2, int16_t(std::lround(2 * 40 * 256 * a))}, Case{100, 3, 32767},
                       Case{-100, 3, -32768}, Case{-128, 32, -32768}}) {
    Card g;
    g.run();
    g.pokeBlock(0, std::vector<int8_t>(9, c.sample));
    for (int v = 0; v < c.voices; ++v) {
      g.play({.number = uint8_t(v), .start = 0, .loopStart = 0, .end = 8});
    }
    EXPECT_EQ(g.render(4)[2], c.expected) << int(c.sample) << " x " << c.voices;
  }
}

TEST(Gf1Sound, OnlyTheActiveVoicesSound) {
  Card g;
  g.run(14);
  g.pokeBlock(0, std::vector<int8_t>(9, 50));
  g.play({.number = 14, .start = 0, .loopStart = 0, .end = 8});
  EXPECT_EQ(rmsOf(g.render(64)), 0);
  g.reg8(0x0E, 0xC0 | 14);  // 15 voices: voice 14 joins
  EXPECT_GT(rmsOf(g.render(64)), 0);
}

TEST(Gf1Sound, SilentUntilRunningWithDacAndLineOut) {
  // Without run and DAC enable the voices also stand still; with only the line output off
  // they play on unheard.
  struct Case {
    uint8_t reset;
    uint8_t mix;
    bool sounds;
    bool moves;
  };
  for (const Case c : {Case{0x07, 0x00, true, true}, Case{0x03, 0x00, true, true},
                       Case{0x01, 0x00, false, false}, Case{0x07, 0x02, false, true},
                       Case{0x07, 0x0B, false, true}, Case{0x07, 0x01, true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "reset " << int(c.reset) << " mix " << int(c.mix));
    Card g;
    g.run();
    g.pokeBlock(0, std::vector<int8_t>(9, 50));
    g.play({.start = 0, .loopStart = 0, .end = 8, .frequency = 0x100});
    g.reg8(0x4C, c.reset);
    g.out8(0x000, c.mix);
    EXPECT_EQ(rmsOf(g.render(16)) > 0, c.sounds);
    EXPECT_EQ(g.card.voicePosition(0), c.moves ? 16u * 128 : 0u);
  }
}

// ---- Registers and memory

TEST(Gf1Registers, ActiveVoicesSetTheOutputRate) {
  struct Case {
    uint8_t value;
    int voices;
  };
  for (const Case c : {Case{0xDF, 32}, Case{0x1F, 32}, Case{0xCD, 14}, Case{0xC0, 14},
                       Case{0xCF, 16}, Case{0xFF, 32}, Case{0xD3, 20}}) {
    Card g;
    int changes = 0;
    g.card.rateChanged = [&] { ++changes; };
    g.reg8(0x0E, c.value);
    EXPECT_EQ(g.card.activeVoices(), c.voices) << std::hex << int(c.value);
    EXPECT_DOUBLE_EQ(g.card.outputRate(), 617400.0 / c.voices);
    EXPECT_EQ(changes, c.voices == 14 ? 0 : 1);  // the card powers up with 14
  }
  Card g;
  g.reg8(0x0E, 0xDF);
  EXPECT_DOUBLE_EQ(g.card.outputRate(), 19293.75);
}

TEST(Gf1Registers, VoiceSelectDecodesFiveBits) {
  struct Case {
    uint8_t written;
    int voice;
  };
  for (const Case c :
       {Case{0, 0}, Case{31, 31}, Case{32, 0}, Case{33, 1}, Case{63, 31}, Case{0xE5, 5}}) {
    Card g;
    g.out8(0x102, c.written);
    g.reg16(0x01, 0x1234);
    for (int v = 0; v < 32; ++v) {
      g.out8(0x102, uint8_t(v));
      EXPECT_EQ(g.read16(0x81), v == c.voice ? 0x1234 : 0) << int(c.written) << " voice " << v;
    }
  }
}

TEST(Gf1Registers, DataPortsLatchTheLowByteUntilTheHighOne) {
  Card g;
  g.out8(0x102, 2);
  // Two byte writes act as one word, at the second.
  g.out8(0x103, 0x01);
  g.out8(0x104, 0x34);
  EXPECT_EQ(g.read16(0x81), 0);
  g.out8(0x103, 0x01);
  g.out8(0x104, 0x34);
  g.out8(0x105, 0x12);
  EXPECT_EQ(g.read16(0x81), 0x1234);
  // Selecting a register drops a latched low byte.
  g.out8(0x103, 0x01);
  g.out8(0x104, 0x77);
  g.out8(0x103, 0x01);
  g.out8(0x105, 0x56);
  EXPECT_EQ(g.read16(0x81), 0x5600);
  // An 8-bit register takes the high byte of a word.
  g.reg16(0x0C, 0x0B99);
  EXPECT_EQ(g.read8(0x8C), 0x0B);
  // Address registers: high word bits 12-0, low word with the fraction.
  g.address(0x0A, 0x12345);
  EXPECT_EQ(g.read16(0x8A), 0x0246);
  EXPECT_EQ(g.read16(0x8B), 0x8A00);
  EXPECT_EQ(g.card.voicePosition(2), 0x12345u << 9);
  g.reg16(0x0A, 0xFFFF);  // bits 15-13 are ignored; the low word stays
  EXPECT_EQ(g.card.voicePosition(2), (0xFFF80u | 0x45) << 9);
}

TEST(Gf1Registers, MixControlReadsAsFF) {
  Card g;
  g.out8(0x000, 0x00);
  EXPECT_EQ(g.card.in8(kBase), 0xFF);
}

TEST(Gf1Registers, ResetStopsEveryVoiceAndRunningNeedsTwoWrites) {
  Card g;
  g.run();
  g.pokeBlock(0, std::vector<int8_t>(9, 50));
  g.play({.number = 9, .start = 0, .loopStart = 0, .end = 8, .pan = 3});
  g.reg8(0x4C, 0x00);
  EXPECT_EQ(g.card.activeVoices(), 14);
  EXPECT_EQ(g.card.voiceControl(9) & 0x03, 0x01);
  g.out8(0x102, 9);
  EXPECT_EQ(g.read16(0x89), 0);
  EXPECT_EQ(g.read8(0x8C), 7);
  g.reg8(0x4C, 0x07);  // leaving reset clears the DAC enable...
  EXPECT_EQ(g.card.resetRegister(), 0x01);
  g.reg8(0x4C, 0x07);  // ...which the next write sets
  EXPECT_EQ(g.card.resetRegister(), 0x07);
}

TEST(Gf1Memory, SizingFindsThePopulatedBanks) {
  for (const int kb : {256, 512, 768, 1024}) {
    Card g(kb);
    for (const uint32_t a : {0x00000u, 0x3FFFFu, 0x40000u, 0x80000u, 0xC0000u, 0xFFFFFu}) {
      g.poke(a, 0xAA);
      EXPECT_EQ(g.peek(a), a < uint32_t(kb) * 1024 ? 0xAA : 0x00)
          << kb << " KB, address " << std::hex << a;
    }
    EXPECT_EQ(g.card.memoryKb(), kb);
  }
}

TEST(Gf1Memory, PeekAndPokeWorkInReset) {
  Card g;
  g.poke(0x12345, 0x5A);
  EXPECT_EQ(g.peek(0x12345), 0x5A);
  EXPECT_EQ(g.peek(0x12344), 0x00);
  g.reg8(0x44, 0xF1);  // bits 3-0 only: address 10000h
  g.reg16(0x43, 0x2345);
  EXPECT_EQ(g.card.in8(kBase + 0x107), 0x5A);
}

TEST(Gf1Hooks, BeforeChangeComesBeforeEachAudibleWrite) {
  Card g;
  g.out8(0x102, 4);
  std::vector<uint32_t> seen;  // the voice's position at each call
  g.card.beforeChange = [&] { seen.push_back(g.card.voicePosition(4)); };
  g.out8(0x102, 4);
  g.out8(0x103, 0x0A);
  g.reg16(0x43, 0x1234);  // selects and the memory address change nothing audible
  g.reg8(0x44, 0x01);
  EXPECT_TRUE(seen.empty());
  g.address(0x0A, 0x100);  // two writes, each seen before it lands
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0u);
  EXPECT_EQ(seen[1], 0x100u >> 7 << 16);
  seen.clear();
  for (const uint8_t reg : std::initializer_list<uint8_t>{0x00, 0x01, 0x09, 0x0C, 0x0D, 0x0E, 0x4C})
    g.reg8(reg, 0x1F);
  g.out8(0x000, 0x00);
  g.out8(0x107, 0x11);
  EXPECT_EQ(seen.size(), 9u);
}

}  // namespace
}  // namespace pc
