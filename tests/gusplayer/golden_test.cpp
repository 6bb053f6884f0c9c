// Pinned traces: the first seconds of the three tunes and of small modules from the
// module writer (one for each effect family, described in golden/*.txt), played through the
// player, as two texts kept in golden/: the rows played (<name>.rows, the lines of
// `tarvendel-gusplay --trace`) and every voice-register write with its time (<name>.regs).
// Any change in what the player does shows as the first line that differs.
//
// TARV_UPDATE_GOLDEN=1 in the environment writes the files anew instead of comparing.
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/player_rig.h"
#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/description.h"

namespace tarv::testing {
namespace {

struct GoldenCase {
  const char* name;  // golden/<name>.rows and .regs
  const char* tune;  // a tune of the run directory, or null for golden/<name>.txt
  double seconds;    // how long from playerStart
};

const GoldenCase kCases[] = {
    {"zarnetix.000", "zarnetix.000", 3},
    {"zarnetix.001", "zarnetix.001", 3},
    {"zarnetix.002", "zarnetix.002", 3},
    {"arpeggio", nullptr, 1.5},
    {"slides", nullptr, 2},
    {"toneporta", nullptr, 2},
    {"offset", nullptr, 1.5},
    {"volume", nullptr, 2},
    {"jumps", nullptr, 1.5},
    {"loop", nullptr, 2},
    {"speed", nullptr, 3},
    {"mtm", nullptr, 1.5},
};

using tarv::testing::readFile;

std::vector<uint8_t> moduleOf(const GoldenCase& c) {
  if (c.tune) {
    const std::string text = readFile(std::string(TARV_RUN_DIR) + "/" + c.tune);
    return {text.begin(), text.end()};
  }
  return modwriter::buildFromDescription(
      readFile(std::string(TARV_GOLDEN_DIR) + "/" + c.name + ".txt"));
}

// Seconds to the microsecond.
std::string seconds(pc::Time t) {
  const int64_t us =
      (t + (t < 0 ? -1 : 1) * pc::kPicosPerSecond / 2'000'000) / (pc::kPicosPerSecond / 1'000'000);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%06lld", us < 0 ? "-" : "",
                static_cast<long long>(std::llabs(us) / 1'000'000),
                static_cast<long long>(std::llabs(us) % 1'000'000));
  return text;
}

struct Traces {
  std::string rows, regs;
};

Traces play(const GoldenCase& c) {
  Traces t;
  PlayerRig rig;
  const std::vector<uint8_t> bytes = moduleOf(c);
  if (bytes.empty() || rig.load(bytes)) {
    ADD_FAILURE() << c.name << ": the module did not load";
    return t;
  }
  std::ostringstream rows;
  std::optional<pc::Time> firstRow;
  rig.state().onRow = [&](const RowEvent& e) {
    const pc::Time now = rig.machine().now();
    if (!firstRow) firstRow = now;
    rows << gusplay::traceLine(e, now - *firstRow) << '\n';
  };
  rig.clearWrites();
  const pc::Time start = rig.machine().now();
  rig.player().playerStart(0);
  rig.machine().waitUntil(start + pc::Time(c.seconds * double(pc::kPicosPerSecond)));
  rig.player().playerStop();
  rig.state().onRow = nullptr;

  std::ostringstream regs;
  regs << "# seconds from playerStart, voice, register, value (hex)\n";
  for (const CardWrite& w : rig.writes()) {
    char line[64];
    std::snprintf(line, sizeof line, " v%d r%02X %04X\n", w.voice, w.reg, w.value);
    regs << seconds(w.time - start) << line;
  }
  t.rows = rows.str();
  t.regs = regs.str();
  return t;
}

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, TracesMatchTheKeptOnes) {
  const GoldenCase& c = GetParam();
  const Traces t = play(c);
  expectGoldenText(TARV_GOLDEN_DIR, std::string(c.name) + ".rows", t.rows);
  expectGoldenText(TARV_GOLDEN_DIR, std::string(c.name) + ".regs", t.regs);
}

INSTANTIATE_TEST_SUITE_P(Traces, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& c) {
                           std::string name = c.param.name;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarv::testing
