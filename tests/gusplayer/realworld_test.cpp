// Real modules (from Debian's game data packages, when installed) and the issue's own tunes
// (when built), rendered through the player and the emulated card: they load, play without
// a crash, and are heard.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::test {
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

TEST(RealWorld, TraceShowsTheRowsInOrder) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = std::vector<int8_t>(64, 40)});
  b.order({0, 1});
  b.cell(0, 2, 0, "--- .. D3F");  // to row 63 of position 1
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("trace-" + std::to_string(getpid()) + ".mod");
  {
    const std::vector<uint8_t> bytes = b.bytes();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  gusplay::TuneOptions options;
  options.file = file.string();
  options.seconds = 0.55;  // 28 ticks: rows at ticks 1, 7, 13, 19, 25
  options.trace = true;
  std::ostringstream out, ignored;
  EXPECT_EQ(gusplay::renderTune(
                options, [](std::span<const int16_t>) {}, out, ignored),
            "");
  std::filesystem::remove(file);
  EXPECT_EQ(out.str(),
            "tick 1 position 0 pattern 0 row 0\n"
            "tick 7 position 0 pattern 0 row 1\n"
            "tick 13 position 0 pattern 0 row 2\n"
            "tick 19 position 1 pattern 1 row 63\n"
            "tick 25 position 0 pattern 0 row 0\n");
}

}  // namespace
}  // namespace tarv::test
