// The three tunes, each played through both backends on the virtual PC: the kit's
// stand-in and the reader's own GUS player on the emulated card. Neither may fall silent
// for longer than a second in the first minute.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <vector>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/audio/timeline.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/support/machine_rig.h"

namespace {

constexpr pc::Time kListen = 62 * pc::kPicosPerSecond;
constexpr int kWindow = pc::AudioTimeline::kOutputRate / 10;  // 100 ms

// The longest run of 100 ms windows whose peak stays below a whisper, in seconds.
double longestSilence(const std::vector<int16_t>& stereo) {
  int longest = 0, run = 0;
  for (size_t start = 0; start + kWindow * 2 <= stereo.size(); start += kWindow * 2) {
    int peak = 0;
    for (size_t i = start; i < start + kWindow * 2; ++i)
      peak = std::max(peak, std::abs(int(stereo[i])));
    run = peak < 64 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest / 10.0;
}

struct Listener {
  std::vector<int16_t> frames;
  explicit Listener(pc::Machine& m) {
    m.audio().setSink(
        [this](std::span<const int16_t> f) { frames.insert(frames.end(), f.begin(), f.end()); });
  }
};

// The run directory holds the tunes as the build made them.
tarv::testing::MachineSetup runDirectory(bool gusCard = false) {
  return {.directory = TARV_RUN_DIR, .gusCard = gusCard};
}

// As the reader does at start: the program keeps 300 KB and gives the rest back to DOS,
// where the backends allocate their song memory; the name lies in the program's own part.
pc::FarPtr placeName(tarv::testing::MachineRig& rig, const std::string& name) {
  rig.keepProgramBlock();
  return rig.placeName(name, uint16_t(rig.machine().dos().programSegment() + 0x1000));
}

// Types the kit dialogue's answers, one key every 50 ms.
void answerDialogue(pc::Machine& m, std::initializer_list<const char*> keys) {
  pc::Time at = m.now();
  for (const char* key : keys) {
    at += 50 * pc::kPicosPerMilli;
    m.schedule(at, [&m, key] { m.keyboard().press(*pc::keyByName(key)); });
    m.schedule(at + 20 * pc::kPicosPerMilli,
               [&m, key] { m.keyboard().release(*pc::keyByName(key)); });
  }
}

// A tune through the GUS player on the emulated card, as the timeline hands it out.
std::vector<int16_t> gusRun(const std::string& name, pc::Time listen) {
  tarv::testing::MachineRig rig(runDirectory(true));
  pc::Machine& m = rig.machine();
  Listener listener(m);
  tarv::GusPlayer player(m);
  m.run([&] {
    ASSERT_FALSE(player.playerInit());
    ASSERT_FALSE(player.playerLoad(placeName(rig, name)));
    player.playerStart(0);
    // Listened to from the tune's start: the load before it takes time and is silent.
    m.audio().flush();
    listener.frames.clear();
    m.waitUntil(m.now() + listen);
    player.playerStop();
    player.playerFree();
  });
  m.audio().flush();
  return listener.frames;
}

// A tune through the kit's Sound Blaster Pro, every default taken.
std::vector<int16_t> kitProRun(const std::string& name, pc::Time listen) {
  tarv::testing::MachineRig rig(runDirectory());
  pc::Machine& m = rig.machine();
  kit::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"2", "enter", "enter", "enter"});
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(rig, name)));
    kit.kitPlay();
    m.waitUntil(m.now() + listen);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  EXPECT_EQ(kit.device(), kit::SoundKit::Device::SoundBlasterPro);
  return listener.frames;
}

class Tunes : public ::testing::TestWithParam<int> {
 protected:
  std::string name() const { return "zarnetix.00" + std::to_string(GetParam()); }
};

TEST_P(Tunes, PlayThroughTheGusPlayer) {
  const std::vector<int16_t> frames = gusRun(name(), kListen);
  ASSERT_GT(frames.size(), size_t(60 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(frames), 1.0) << name();
}

TEST_P(Tunes, PlayThroughTheSoundKit) {
  const std::vector<int16_t> frames = kitProRun(name(), kListen);
  ASSERT_GT(frames.size(), size_t(60 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(frames), 1.0) << name();
  // The Pro plays in stereo: the tunes pan their channels, so the sides differ.
  size_t differing = 0;
  for (size_t i = 0; i + 1 < frames.size(); i += 2) differing += frames[i] != frames[i + 1];
  EXPECT_GT(differing, frames.size() / 20);
}

// The power of the mono mix in bins of 10 cents from 220 Hz up five octaves, averaged over
// frames of 65536 samples (0.73 Hz apart) with a Hann window.
std::vector<double> logSpectrum(const std::vector<int16_t>& stereo) {
  constexpr size_t kSize = 65536;
  constexpr int kBins = 600;
  constexpr double kLowestHz = 220;
  std::vector<double> power(kSize / 2, 0.0);
  std::vector<std::complex<double>> x(kSize);
  for (size_t start = 0; start + 2 * kSize <= stereo.size(); start += 2 * kSize) {
    for (size_t i = 0; i < kSize; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kSize);
      x[i] = hann * (double(stereo[start + 2 * i]) + stereo[start + 2 * i + 1]);
    }
    // Iterative radix-2 transform: bit-reversed order, then butterflies.
    for (size_t i = 1, j = 0; i < kSize; ++i) {
      size_t bit = kSize >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= kSize; len <<= 1) {
      const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
      for (size_t i = 0; i < kSize; i += len) {
        std::complex<double> w = 1;
        for (size_t k = 0; k < len / 2; ++k, w *= step) {
          const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
          x[i + k] = u + v;
          x[i + k + len / 2] = u - v;
        }
      }
    }
    for (size_t k = 0; k < kSize / 2; ++k) power[k] += std::norm(x[k]);
  }
  // Each bin the mean of the transform's lines within it: from 220 Hz on, where the lines
  // lie closer than the bins, none is empty.
  std::vector<double> sums(kBins, 0.0), counts(kBins, 0.0);
  const double hzPerLine = double(pc::AudioTimeline::kOutputRate) / kSize;
  for (size_t k = 1; k < kSize / 2; ++k) {
    const int bin = int(std::floor(1200 * std::log2(double(k) * hzPerLine / kLowestHz) / 10));
    if (bin < 0 || bin >= kBins) continue;
    sums[size_t(bin)] += power[k];
    counts[size_t(bin)] += 1;
  }
  std::vector<double> bins(kBins);
  for (size_t b = 0; b < bins.size(); ++b) bins[b] = std::log(1 + sums[b] / counts[b]);
  return bins;
}

// The shift in cents, within +-900, that best lays spectrum `b` over spectrum `a`: positive
// when `b` sounds higher.
int pitchShiftCents(const std::vector<double>& a, const std::vector<double>& b) {
  auto centred = [](std::vector<double> v) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    for (double& x : v) x -= mean;
    return v;
  };
  const std::vector<double> ca = centred(a), cb = centred(b);
  int best = 0;
  double bestScore = -1e300;
  for (int shift = -90; shift <= 90; ++shift) {
    double score = 0;
    int n = 0;
    for (int i = 0; i < int(ca.size()); ++i) {
      const int j = i + shift;
      if (j < 0 || j >= int(cb.size())) continue;
      score += ca[size_t(i)] * cb[size_t(j)];
      ++n;
    }
    score /= n;
    if (score > bestScore) bestScore = score, best = shift;
  }
  return best * 10;
}

// The card plays a little flat of what the kit's player plays (the card's 19293 frames a
// second with 32 voices and its frequency control's integer steps, against the Amiga clock
// for a MOD and a C-2 of 8363 Hz for an MTM): some 40 cents for a MOD, 55 for an MTM. A note
// numbering the two players read differently would put whole semitones between them.
TEST_P(Tunes, PlayAtOnePitchOnBothPaths) {
  const pc::Time listen = 20 * pc::kPicosPerSecond;
  const int cents =
      pitchShiftCents(logSpectrum(kitProRun(name(), listen)), logSpectrum(gusRun(name(), listen)));
  EXPECT_LE(std::abs(cents), 70) << "the GUS path sounds " << cents << " cents from the kit's";
}

TEST(KitDevices, MonoDevicesPlayTheSameOnBothSides) {
  tarv::testing::MachineRig rig(runDirectory());
  pc::Machine& m = rig.machine();
  kit::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"5", "enter"});  // the PC speaker at its default rate
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(rig, "zarnetix.000")));
    kit.kitPlay();
    m.waitUntil(m.now() + 5 * pc::kPicosPerSecond);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  ASSERT_EQ(kit.device(), kit::SoundKit::Device::Speaker);
  ASSERT_GT(listener.frames.size(), size_t(4 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(listener.frames), 1.0);
  for (size_t i = 0; i + 1 < listener.frames.size(); i += 2) {
    ASSERT_EQ(listener.frames[i], listener.frames[i + 1]) << "frame " << i / 2;
  }
}

// Five seconds of a tune through the kit's Sound Blaster, as the timeline hands it out.
std::vector<int16_t> kitRun() {
  tarv::testing::MachineRig rig(runDirectory());
  pc::Machine& m = rig.machine();
  kit::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"1", "enter", "enter", "enter"});
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(rig, "zarnetix.001")));
    kit.kitPlay();
    m.waitUntil(m.now() + 5 * pc::kPicosPerSecond);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  return listener.frames;
}

TEST(KitDevices, TheSameRunSoundsTheSameEveryTime) {
  const auto first = kitRun();
  ASSERT_GT(first.size(), size_t(4 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_TRUE(first == kitRun());
}

TEST(GusPlayerSound, StoppingLeavesSilenceNotAnOffset) {
  tarv::testing::MachineRig rig(runDirectory(true));
  pc::Machine& m = rig.machine();
  Listener listener(m);
  tarv::GusPlayer player(m);
  size_t stoppedAt = 0;
  m.run([&] {
    ASSERT_FALSE(player.playerInit());
    ASSERT_FALSE(player.playerLoad(placeName(rig, "zarnetix.000")));
    player.playerStart(0);
    m.waitUntil(m.now() + 3 * pc::kPicosPerSecond);
    player.playerStop();
    m.audio().flush();
    stoppedAt = listener.frames.size();
    m.waitUntil(m.now() + pc::kPicosPerSecond);
  });
  m.audio().flush();
  // The resampler's tail dies away within a few milliseconds; then nothing but zeros.
  const size_t settled = stoppedAt + 2 * pc::AudioTimeline::kOutputRate / 10;
  ASSERT_GT(listener.frames.size(), settled + 1000);
  for (size_t i = settled; i < listener.frames.size(); ++i) {
    ASSERT_EQ(listener.frames[i], 0) << "sample " << i;
  }
}

// The level in dB of full scale.
double rmsDb(const std::vector<int16_t>& stereo) {
  double sum = 0;
  for (int16_t v : stereo) sum += double(v) * v;
  return 10 * std::log10(sum / double(std::max<size_t>(stereo.size(), 1)) / (32768.0 * 32768.0));
}

int peakOf(const std::vector<int16_t>& stereo) {
  int peak = 0;
  for (int16_t v : stereo) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

TEST_P(Tunes, TheKitPlaysAsLoudAsTheGusPlayerWithoutClipping) {
  constexpr pc::Time kPart = 20 * pc::kPicosPerSecond;
  const auto gus = gusRun(name(), kPart);
  const auto kit = kitProRun(name(), kPart);
  EXPECT_NEAR(rmsDb(kit), rmsDb(gus), 1.5) << name();
  // Neither reaches full scale, where the output stage's limiter would have to act.
  EXPECT_LT(peakOf(gus), 32767) << name();
  EXPECT_LT(peakOf(kit), 32767) << name();
}

INSTANTIATE_TEST_SUITE_P(AllThree, Tunes, ::testing::Values(0, 1, 2));

}  // namespace
