// Real modules (from Debian's game data packages, when installed) and the issue's own tunes
// (when built), rendered through the player and the emulated card: they load, play without
// a crash, and are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "tests/support/machine_rig.h"
#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

struct Loudness {
  double rms = 0;
  int silentStretches = 0;  // whole seconds below the threshold
};

Loudness render(const std::string& file, double seconds, std::string& failure) {
  gusplay::TuneOptions options;
  options.file = file;
  options.seconds = seconds;
  std::vector<int16_t> samples;
  std::ostringstream ignored;
  failure = gusplay::renderTune(
      options,
      [&](std::span<const int16_t> frames) {
        samples.insert(samples.end(), frames.begin(), frames.end());
      },
      ignored, ignored);
  // The tune is counted from its first sound: the load before it takes time and is silent.
  const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
  samples.erase(samples.begin(), first - (first - samples.begin()) % 2);
  Loudness l;
  double total = 0;
  const size_t second = 2 * 48000;
  for (size_t at = 0; at + second <= samples.size(); at += second) {
    double sum = 0;
    for (size_t i = at; i < at + second; ++i) sum += double(samples[i]) * samples[i];
    total += sum;
    if (std::sqrt(sum / second) < 100) ++l.silentStretches;
  }
  l.rms = samples.empty() ? 0 : std::sqrt(total / double(samples.size()));
  return l;
}

TEST(RealWorld, ModulesPlayAudibly) {
  const std::vector<std::string> files = {
      "/usr/share/games/circuslinux/data/music/klovninarki.mod",
      "/usr/share/games/circuslinux/data/music/kaupunki.mod",
      "/usr/share/games/tecnoballz/musics/tecnoballz.mod",
      "/usr/share/games/tecnoballz/musics/fridge-in-space_from_reg-zbb.mod",
      "/usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod",
      TARV_RUN_DIR "/zarnetix.000",
      TARV_RUN_DIR "/zarnetix.001",
      TARV_RUN_DIR "/zarnetix.002",
  };
  int played = 0;
  for (const std::string& file : files) {
    if (!std::filesystem::exists(file)) continue;
    SCOPED_TRACE(file);
    std::string failure;
    const Loudness l = render(file, 8, failure);
    EXPECT_EQ(failure, "");
    EXPECT_GT(l.rms, 500);
    EXPECT_LE(l.silentStretches, 1);
    ++played;
  }
  if (played == 0) GTEST_SKIP() << "no real modules installed (tecnoballz-data, circuslinux-data)";
}

// A module written where tarvendel-gusplay reads it; removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::vector<uint8_t>& bytes)
      : scratch_("realworld"), path_(scratch_.write(name, bytes)) {}
  std::string path() const { return path_.string(); }

 private:
  ScratchDirectory scratch_;
  std::filesystem::path path_;
};

TEST(RealWorld, TraceShowsTheRowsInOrderWithTheirTimes) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = std::vector<int8_t>(64, 40)});
  b.order({0, 1});
  b.cell(0, 2, 0, "--- .. D3F");   // to row 63 of position 1
  b.cell(1, 63, 0, "--- .. F96");  // 60 ticks a second from here on
  const TempFile file("trace.mod", b.bytes());
  gusplay::TuneOptions options;
  options.file = file.path();
  options.seconds = 0.65;  // rows at ticks 1, 7, 13, 19, 25, 31
  options.trace = true;
  std::ostringstream out, ignored;
  EXPECT_EQ(gusplay::renderTune(
                options, [](std::span<const int16_t>) {}, out, ignored),
            "");
  EXPECT_EQ(out.str(),
            "time 0.000 tick 1 position 0 pattern 0 row 0\n"
            "time 0.120 tick 7 position 0 pattern 0 row 1\n"
            "time 0.240 tick 13 position 0 pattern 0 row 2\n"
            "time 0.360 tick 19 position 1 pattern 1 row 63\n"
            "time 0.460 tick 25 position 0 pattern 0 row 0\n"
            "time 0.560 tick 31 position 0 pattern 0 row 1\n");
}

// The frequency of a sound from the times its left channel rises through zero, each found
// between two frames, over the frames from `from` on.
double risingFrequency(const std::vector<int16_t>& stereo, size_t from) {
  double first = -1, last = -1;
  int rises = 0;
  for (size_t i = 2 * from + 2; i < stereo.size(); i += 2) {
    const double a = stereo[i - 2], b = stereo[i];
    if (a < 0 && b >= 0) {
      const double at = double(i / 2 - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++rises;
    }
  }
  return rises > 1 ? (rises - 1) * 48000.0 / (last - first) : 0;
}

TEST(RealWorld, MtmNoteTwentyFourPlaysTheNoteOfPeriod428) {
  // One note at byte 24 on a looped 32-byte cycle: the card's 184320 / 428 = 430 steps of
  // 1/1024 sample at its 19293 output frames a second with 32 voices, 253.18 Hz.
  modwriter::MtmBuilder t(1);
  std::vector<uint8_t> cycle;
  for (int i = 0; i < 32; ++i) cycle.push_back(i < 16 ? 0xD0 : 0x30);
  t.sample(1, {.data = cycle, .volume = 64, .loopStart = 0, .loopEnd = 32});
  t.order({0});
  modwriter::Cell note;
  note.rawNoteNumber = 24;
  note.instrument = 1;
  t.cell(0, 0, 0, note);
  const TempFile file("note24.mtm", t.bytes());
  gusplay::TuneOptions options;
  options.file = file.path();
  options.seconds = 3;
  std::vector<int16_t> frames;
  std::ostringstream ignored;
  ASSERT_EQ(
      gusplay::renderTune(
          options,
          [&](std::span<const int16_t> f) { frames.insert(frames.end(), f.begin(), f.end()); },
          ignored, ignored),
      "");
  EXPECT_NEAR(risingFrequency(frames, 48000 / 2), 253.18, 253.18 * 0.003);
}

}  // namespace
}  // namespace tarv::testing
