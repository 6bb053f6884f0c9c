// The synthesised instruments: loops that join without a click at the pitch of their
// cycle, silent ends, and sizes our player can load.
#include "tools/modwriter/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using modwriter::synth::Wave;
namespace synth = modwriter::synth;

struct Instrument {
  const char* name;
  std::function<Wave()> make;
  int cycle;  // 0 for drums
  bool looped;
};

const std::vector<Instrument>& instruments() {
  const double drumRate = synth::rateOfNote(24), hatRate = synth::rateOfNote(35);
  static const std::vector<Instrument> all = {
      {"bass", [] { return synth::bass(128); }, 128, true},
      {"squareBass", [] { return synth::squareBass(64); }, 64, true},
      {"lead", [] { return synth::lead(32); }, 32, true},
      {"softLead", [] { return synth::softLead(32); }, 32, true},
      {"pad", [] { return synth::pad(64); }, 64, true},
      {"pluck", [] { return synth::pluck(32); }, 32, false},
      {"bell", [] { return synth::bell(32); }, 32, false},
      {"kick", [=] { return synth::kick(drumRate); }, 0, false},
      {"snare", [=] { return synth::snare(drumRate); }, 0, false},
      {"hihat", [=] { return synth::hihat(hatRate); }, 0, false},
      {"openHat", [=] { return synth::openHat(hatRate); }, 0, false},
      {"clap", [=] { return synth::clap(drumRate); }, 0, false},
      {"crash", [=] { return synth::crash(hatRate); }, 0, false},
      {"tom", [=] { return synth::tom(drumRate); }, 0, false},
  };
  return all;
}

TEST(Synth, SamplesFitOurPlayerAndBeginSilent) {
  for (const Instrument& i : instruments()) {
    SCOPED_TRACE(i.name);
    const Wave w = i.make();
    const std::vector<int8_t> bytes = synth::toSigned8(w);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_LT(bytes.size(), 65536u);
    EXPECT_EQ(bytes.front(), 0);
    EXPECT_EQ(w.loopLength != 0, i.looped);
    if (i.looped) {
      // Loop points in whole 16-bit words, the loop reaching the sample's end.
      EXPECT_EQ(w.loopStart % 2, 0u);
      EXPECT_EQ(w.loopLength % 2, 0u);
      EXPECT_EQ(w.loopStart + w.loopLength, w.data.size());
    } else {
      EXPECT_EQ(bytes.back(), 0);
    }
    const int peak = *std::max_element(
        bytes.begin(), bytes.end(), [](int8_t a, int8_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_GE(std::abs(peak), 126);  // scaled to full range
  }
}

// The step from the loop's last sample back to its first is no larger than the steps
// inside the loop: no click at the join.
TEST(Synth, LoopsJoinWithoutAClick) {
  for (const Instrument& i : instruments()) {
    if (!i.looped) continue;
    SCOPED_TRACE(i.name);
    const Wave w = i.make();
    const float* loop = w.data.data() + w.loopStart;
    float largest = 0;
    for (uint32_t k = 1; k < w.loopLength; ++k) {
      largest = std::max(largest, std::fabs(loop[k] - loop[k - 1]));
    }
    EXPECT_LE(std::fabs(loop[0] - loop[w.loopLength - 1]), largest * 1.01f);
    // ... and the sample runs into its loop just as smoothly.
    if (w.loopStart > 0) {
      EXPECT_LE(std::fabs(loop[0] - loop[-1]), largest * 1.01f);
    }
  }
}

// Pitched instruments repeat every `cycle` samples, so all are in tune at the same note.
TEST(Synth, PitchedInstrumentsRepeatEveryCycle) {
  for (const Instrument& i : instruments()) {
    if (i.cycle == 0) continue;
    SCOPED_TRACE(i.name);
    const Wave w = i.make();
    // Over the loop, read round it; over a one-shot, from its start.
    auto at = [&](std::size_t k) {
      return i.looped ? w.data[w.loopStart + k % w.loopLength] : w.data[k];
    };
    const std::size_t span = i.looped ? w.loopLength : 14 * std::size_t(i.cycle);
    auto correlation = [&](int lag) {
      double sum = 0;
      for (std::size_t k = 0; k < span; ++k) sum += at(k) * at(k + lag);
      return sum;
    };
    int best = 0;
    double bestValue = -1e30;
    for (int lag = i.cycle * 6 / 10; lag <= i.cycle * 14 / 10; ++lag) {
      if (correlation(lag) > bestValue) {
        bestValue = correlation(lag);
        best = lag;
      }
    }
    EXPECT_NEAR(best, i.cycle, 1);
  }
}

TEST(Synth, ConvertsToSignedAndUnsignedBytes) {
  Wave w;
  w.data = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f};
  EXPECT_EQ(synth::toSigned8(w), (std::vector<int8_t>{0, 64, -64, 127, -127}));
  EXPECT_EQ(synth::toUnsigned8(w), (std::vector<uint8_t>{128, 192, 64, 255, 1}));
  w.loopStart = 2;
  w.loopLength = 2;
  const modwriter::MtmSample mtm = synth::mtmSample(w, 40, "x");
  EXPECT_EQ(mtm.loopStart, 2u);
  EXPECT_EQ(mtm.loopEnd, 4u);
  const modwriter::ModSample mod = synth::modSample(w, 40, "x");
  EXPECT_EQ(mod.loopStart, 2u);
  EXPECT_EQ(mod.loopLength, 2u);
  EXPECT_EQ(mod.volume, 40);
}

}  // namespace
