// The effects, as a table of cases: the cells of channel 0 row after row (speed 6, so row r
// is struck on tick 1 + 6r), and what reaches its voice (4) over the ticks run.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/player_rig.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequency = 0x01;
constexpr uint8_t kVolume = 0x09;
constexpr uint8_t kPositionHigh = 0x0A;
constexpr uint8_t kPositionLow = 0x0B;

enum class What { Pitch, Volume, Start, Control };

struct EffectCase {
  const char* name;
  std::vector<std::string> rows;
  int ticks;
  What what;
  std::vector<uint32_t> expected;  // periods, volume numbers, start addresses, control bytes
};

std::vector<int8_t> wave(size_t n) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = int8_t(i * 5);
  return d;
}

// What the card received, in the case's terms.
std::vector<uint32_t> observed(PlayerRig& rig, What what) {
  std::vector<uint32_t> out;
  switch (what) {
    case What::Pitch:
      for (uint16_t v : rig.values(4, kFrequency)) out.push_back(v);
      break;
    case What::Volume:
      for (uint16_t v : rig.values(4, kVolume)) out.push_back(v);
      break;
    case What::Control:
      for (uint16_t v : rig.values(4, kVoiceControl)) out.push_back(v);
      break;
    case What::Start: {
      uint32_t high = 0;
      for (const CardWrite& w : rig.writes(4)) {
        if (w.reg == kPositionHigh) high = w.value;
        if (w.reg == kPositionLow) out.push_back((high << 7) | (w.value >> 9));
      }
      break;
    }
  }
  return out;
}

// The expected values as the card's registers hold them.
std::vector<uint32_t> asWritten(const EffectCase& c) {
  std::vector<uint32_t> out;
  for (uint32_t e : c.expected) {
    switch (c.what) {
      case What::Pitch:
        out.push_back(GusCard::gusFrequencyFromPeriod(uint16_t(e)));
        break;
      case What::Volume:
        out.push_back(GusCard::gusVolumeTable[e]);
        break;
      default:
        out.push_back(e);
        break;
    }
  }
  return out;
}

std::vector<uint32_t> repeat(uint32_t value, int n) { return std::vector<uint32_t>(n, value); }
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sample 1: one-shot, 2000 bytes at card address 0, volume 40. Sample 2: looped, 1000 bytes
// at 2000, loop 2200..2600, volume 20.
const std::vector<EffectCase> kCases = {
    // 0: arpeggio, and a plain note, which is arpeggio 00.
    {"arpeggio 37 on 428", {"C-2 01 037"}, 7, What::Pitch, {428, 431, 435, 428, 431, 435, 428}},
    {"note alone rewrites its pitch every tick", {"C-2 01 ..."}, 7, What::Pitch, repeat(428, 7)},
    // 1, 2: portamento up and down, to their limits.
    {"porta up 08 from 120 stops at 113", {"A#3 01 108"}, 5, What::Pitch, {120, 113}},
    {"porta up faster than the period", {"C-2 01 1FF"}, 5, What::Pitch, {428, 173, 113}},
    {"porta down 10 from 808 stops at 856", {"C#1 01 210"}, 7, What::Pitch, {808, 824, 840, 856}},
    // 3: tone portamento.
    {"tone porta 428 to 404 at 10",
     {"C-2 01 ...", "C#2 .. 310"},
     12,
     What::Pitch,
     repeat(428, 7) + std::vector<uint32_t>{412, 404}},
    {"tone porta remembers its speed",
     {"C-2 01 ...", "C#2 .. 308", "C-2 .. 300"},
     19,
     What::Pitch,
     repeat(428, 7) + std::vector<uint32_t>{420, 412, 404, 412, 420, 428}},
    {"tone porta speed 0 at first", {"C-2 01 ...", "C#2 .. 300"}, 10, What::Pitch, repeat(428, 10)},
    {"tone porta as a first note starts at its own pitch",
     {"C#2 01 310"},
     7,
     What::Pitch,
     {404, 404}},
    {"tone porta on a fresh channel without a note", {"--- .. 310"}, 7, What::Pitch, {428, 428}},
    // 5: tone portamento on at the remembered speed, with a volume slide.
    {"porta + volume slide: slide arrived, volume goes on",
     {"C-2 01 ...", "--- .. 520"},
     13,
     What::Volume,
     {40, 42, 44, 46, 48, 50, 52}},
    {"porta + volume slide: volume at its limit, porta goes on",
     {"C-2 01 C40", "D-2 .. 302", "--- .. 510"},
     16,
     What::Pitch,
     {428, 426, 424, 422, 420, 418, 416, 414, 412, 410}},
    {"porta + volume slide: the volume stops at 64",
     {"C-2 01 C40", "D-2 .. 302", "--- .. 510"},
     16,
     What::Volume,
     {40, 64, 64, 64}},
    // 9: sample offset.
    {"sample offset 04", {"C-2 01 904"}, 2, What::Start, {0, 0x400}},
    {"sample offset on a note without instrument",
     {"C-2 01 ...", "D-2 .. 902"},
     8,
     What::Start,
     {0, 0, 0x200}},
    {"sample offset past a one-shot end: silent",
     {"C-2 01 9FF"},
     2,
     What::Control,
     {0x03, 0x00, 0x03}},
    {"sample offset past a looped end: from the loop",
     {"C-2 02 9FF"},
     2,
     What::Start,
     {2000, 2200}},
    {"sample offset without any instrument does nothing", {"--- .. 904"}, 7, What::Control, {}},
    {"sample offset with neither note nor instrument does nothing",
     {"C-2 01 ...", "--- .. 904"},
     8,
     What::Start,
     {0}},
    // 5 with a note in its cell: the note is the slide's new target.
    {"note and porta + volume slide: the slide goes on to the new note",
     {"C-2 01 ...", "C#2 .. 304", "D-2 .. 520"},
     19,
     What::Pitch,
     repeat(428, 7) +
         std::vector<uint32_t>{424, 420, 416, 412, 408, 404, 400, 396, 392, 388, 384, 381}},
    {"note and porta + volume slide: the volume slides",
     {"C-2 01 ...", "C#2 .. 304", "D-2 .. 520"},
     19,
     What::Volume,
     {40, 40, 40, 42, 44, 46, 48, 50, 52}},
    // A: volume slide.
    {"volume slide 21 moves by +1", {"C-2 01 A21"}, 7, What::Volume, {40, 41, 42, 43, 44, 45, 46}},
    {"volume slide 0F from 10 stops at 0",
     {"C-2 01 C0A", "--- .. A0F"},
     13,
     What::Volume,
     {40, 10, 0}},
    {"volume slide up stops at 64", {"C-2 01 C3E", "--- .. AF0"}, 13, What::Volume, {40, 62, 64}},
    // C: set volume.
    {"set volume 50 gives 64", {"C-2 01 C50"}, 1, What::Volume, {40, 64}},
    {"set volume 20", {"C-2 01 C20"}, 1, What::Volume, {40, 32}},
    // E1, E2: fine portamento.
    {"fine porta up E1A from 120 stops at 113",
     {"A#3 01 ...", "--- .. E1A"},
     8,
     What::Pitch,
     repeat(120, 7) + std::vector<uint32_t>{113}},
    {"fine porta down E2F from 808",
     {"C#1 01 ...", "--- .. E2F"},
     8,
     What::Pitch,
     repeat(808, 7) + std::vector<uint32_t>{823}},
    {"fine porta down E2F from 856 stops at 856",
     {"C-1 01 ...", "--- .. E2F"},
     8,
     What::Pitch,
     repeat(856, 8)},
    // EA, EB: fine volume.
    {"fine volume up EA5 from 62", {"C-2 01 C3E", "--- .. EA5"}, 7, What::Volume, {40, 62, 64}},
    {"fine volume down EB5 from 3", {"C-2 01 C03", "--- .. EB5"}, 7, What::Volume, {40, 3, 0}},
    // Effects without a routine do nothing.
    {"effects 4, 6, 7, 8 and E0 do nothing",
     {"C-2 01 C20", "--- .. 4FF", "--- .. 6FF", "--- .. 7FF", "--- .. 8FF", "--- .. E0F"},
     31,
     What::Volume,
     {40, 32}},
};

void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.name; }

class EffectCases : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectCases, ReachTheVoice) {
  const EffectCase& c = GetParam();
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = wave(2000), .volume = 40});
  b.sample(2, {.data = wave(1000), .volume = 20, .loopStart = 200, .loopLength = 400});
  b.order({0});
  for (size_t r = 0; r < c.rows.size(); ++r) b.cell(0, int(r), 0, c.rows[r]);
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  rig.player().playerStart(0);
  rig.clearWrites();
  rig.runTicks(uint64_t(c.ticks));
  EXPECT_EQ(observed(rig, c.what), asWritten(c));
}

// One test a case, named after it.
INSTANTIATE_TEST_SUITE_P(Effects, EffectCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EffectCase>& c) {
                           std::string name;
                           bool upper = true;
                           for (const char ch : std::string(c.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) {
                               name +=
                                   upper ? char(std::toupper(static_cast<unsigned char>(ch))) : ch;
                               upper = false;
                             } else {
                               upper = true;
                             }
                           }
                           return name;
                         });

TEST(Effects, SlidesNeverLeaveTheirRanges) {
  // Every slide effect at its extreme parameters, on notes at both ends and period 4095.
  const std::vector<std::string> notes = {"C-1", "B-3", "C-2"};
  const std::vector<std::string> effects = {"1FF", "2FF", "3FF", "5FF", "AF0", "A0F",
                                            "E1F", "E2F", "EAF", "EBF", "000"};
  for (const std::string& note : notes) {
    for (const std::string& effect : effects) {
      SCOPED_TRACE(note + " " + effect);
      modwriter::ModBuilder b("M.K.");
      b.sample(1, {.data = wave(100), .volume = 64});
      b.order({0});
      b.cell(0, 0, 0, "C-2 01 ...");
      b.cell(0, 1, 0, note + " .. " + effect);
      b.cell(0, 2, 0, "--- .. " + effect);
      PlayerRig rig;
      ASSERT_FALSE(rig.load(b.bytes()));
      rig.player().playerStart(0);
      rig.runTicks(25);
      const ChannelState& ch = rig.state().channels[0];
      EXPECT_GE(ch.period, 113);
      EXPECT_LE(ch.period, 856 + 15);
      EXPECT_LE(ch.volume, 64);
      for (uint16_t f : rig.values(4, kFrequency)) {
        EXPECT_GE(f, GusCard::gusFrequencyFromPeriod(856 + 15));
        EXPECT_LE(f, GusCard::gusFrequencyFromPeriod(113));
      }
    }
  }
}

TEST(Effects, SlidesFromBeyondTheTable) {
  // Each slide keeps only the limit it moves towards: E1 on a period above 856 slides up
  // from it, E2 there goes to 856; on a period under 113 E1 goes to 113. The portamentos
  // alike, on the first tick after their row.
  struct Case {
    const char* name;
    bool mtm;
    uint8_t note;  // the note as the cell holds it
    const char* effect;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"MOD notes 1 to 5: E11 from 4095", false, 3, "E11", 4094},
      {"MOD notes 1 to 5: E2F from 4095", false, 3, "E2F", 856},
      {"MTM byte 1: E1F from 1616", true, 1, "E1F", 1601},
      {"MTM byte 11: E21 from 906", true, 11, "E21", 856},
      {"MTM byte 48: E23 from 107", true, 48, "E23", 110},
      {"MTM byte 48: E11 from 107", true, 48, "E11", 113},
      {"MTM byte 1: portamento down from 1616", true, 1, "201", 856},
      {"MTM byte 48: portamento up from 107", true, 48, "101", 113},
      {"MTM byte 11: portamento up from 906", true, 11, "120", 874},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::Cell note;
    note.instrument = 1;
    modwriter::Cell slide = modwriter::parseCell(std::string("--- .. ") + c.effect);
    PlayerRig rig;
    if (c.mtm) {
      modwriter::MtmBuilder t(1);
      t.sample(1, {.data = std::vector<uint8_t>(100, 0x90), .volume = 64});
      t.order({0});
      note.rawNoteNumber = c.note;
      t.cell(0, 0, 0, note);
      t.cell(0, 1, 0, slide);
      ASSERT_FALSE(rig.load(t.bytes()));
    } else {
      modwriter::ModBuilder b("M.K.");
      b.sample(1, {.data = wave(100), .volume = 64});
      b.order({0});
      b.cell(0, 1, 0, slide);
      ASSERT_FALSE(rig.load(b.bytes()));
      // No MOD period converts to notes 1 to 5: the cell is put into the pattern as it is.
      const NoteCell raw{c.note, 1, 0, 0};
      raw.toBytes(rig.machine().ram() + pc::linearAddress(rig.state().song.patternStorage, 0));
    }
    rig.player().playerStart(0);
    rig.clearWrites();
    rig.runTicks(8);
    EXPECT_EQ(rig.state().channels[0].period, c.expected);
    const std::vector<uint16_t> pitches = rig.values(c.mtm ? 32 : 4, kFrequency);
    ASSERT_FALSE(pitches.empty());
    EXPECT_EQ(pitches.back(), GusCard::gusFrequencyFromPeriod(c.expected));
  }
}

TEST(Effects, NotesOneToFivePlayPeriod4095) {
  modwriter::ModBuilder b("M.K.");
  b.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  // Put a raw cell with note 3 into the converted pattern.
  const NoteCell cell{3, 0, 0, 0};
  cell.toBytes(rig.machine().ram() + pc::linearAddress(rig.state().song.patternStorage, 0));
  rig.player().playerStart(0);
  rig.clearWrites();
  rig.runTicks(1);
  EXPECT_EQ(rig.values(4, kFrequency), (std::vector<uint16_t>{45}));
  EXPECT_EQ(rig.state().channels[0].period, 4095);
}

}  // namespace
}  // namespace tarv::testing
