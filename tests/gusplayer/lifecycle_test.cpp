// The player's entry points and its timer: banner, card, timer take-over and chaining,
// start, stop and free.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "tests/support/player_rig.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

constexpr uint8_t kPan = 0x0C;
constexpr uint8_t kVoiceControl = 0x00;

// The cast to int8_t wraps, so the data takes negative values too: index 18 gives 126, while index
// 19 gives 133, which is stored as -123.
std::vector<int8_t> ramp(size_t n) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = int8_t(i * 7);
  return d;
}

// A 4-channel song of one pattern that strikes sample 1 on every channel at row 0.
std::vector<uint8_t> simpleMod(const std::vector<std::pair<int, std::string>>& row0 = {}) {
  modwriter::ModBuilder m("M.K.");
  m.sample(1, {.data = ramp(512), .volume = 48});
  m.order({0});
  for (int k = 0; k < 4; ++k) m.cell(0, 0, k, "C-2 01 ...");
  // These come after the default cells, so an entry takes the place of the strike on its channel.
  // A caller that still wants the note has to spell it out, as in "C-2 01 F96".
  for (const auto& [channel, text] : row0) m.cell(0, 0, channel, text);
  return m.bytes();
}

// Reads the colour text memory directly. A row is 80 cells of two bytes, the character and then
// its attribute, hence the stride of 160 and the step of 2. Row 0, column 5 is the byte at
// 0xB800A.
std::string textRow(pc::Machine& m, int row, int columns) {
  std::string s;
  for (int c = 0; c < columns; ++c) s += char(m.peek8(0xB8000 + 160 * row + 2 * c));
  return s;
}

TEST(Lifecycle, BannerIsPrintedWithOrWithoutACard) {
  const std::string expected = "GUS Module Player \xFA v0.20\xE1  \xC4  by the Tarvendel crew";
  for (bool withCard : {true, false}) {
    PlayerRig rig(1024, withCard);
    const pc::FarPtr timerBefore = rig.machine().vector(0x08);
    // playerInit returns true on failure, so the expected result is the opposite of withCard.
    EXPECT_EQ(rig.player().playerInit(), !withCard);
    EXPECT_EQ(textRow(rig.machine(), 0, int(expected.size())), expected);
    EXPECT_EQ(rig.machine().bios().tickCount(), 0u);
    EXPECT_EQ(rig.machine().vector(0x08), timerBefore);  // nothing hooked
    if (withCard) {
      EXPECT_EQ(rig.state().card.basePort, 0x220);
      EXPECT_EQ(rig.state().card.memoryKb, 1024);
    }
  }
}

TEST(Lifecycle, StartTakesOverTheTimerAndSetsPans) {
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod()));
  const pc::FarPtr bios = rig.machine().vector(0x08);
  // Drops what loading wrote to the card, so that the pan writes read back below can only come
  // from playerStart.
  rig.clearWrites();
  rig.player().playerStart(0);
  pc::Machine& m = rig.machine();
  // Vector 8 lies at 4 * 8 = 0x20 in the interrupt table, with the offset word first and the
  // segment word at 0x22.
  EXPECT_EQ(m.peek16(0x20), rig.state().timerHandler.offset);
  EXPECT_EQ(m.peek16(0x22), rig.state().timerHandler.segment);
  EXPECT_EQ(rig.state().savedTimerVector, bios);
  // The timer's input clock of about 1193180 Hz divided by 50 ticks a second is 23863.6, and the
  // fraction is cut off.
  EXPECT_EQ(m.pit().divisor(), 23863u);
  // Channel k on voice 4 - k: left, right, right, left; voice 0 gets no pan.
  const std::vector<CardWrite> pans = rig.writes(-1, kPan);
  ASSERT_EQ(pans.size(), 4u);
  const std::array<std::pair<int, int>, 4> expected = {{{4, 0}, {3, 15}, {2, 15}, {1, 0}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pans[i].voice, expected[i].first);
    EXPECT_EQ(pans[i].value, expected[i].second);
  }
  EXPECT_TRUE(m.interruptsEnabled());
}

TEST(Lifecycle, FirstTickPlaysRowZeroOfPositionZero) {
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod()));
  std::vector<RowEvent> rows;
  rig.state().onRow = [&](const RowEvent& e) { rows.push_back(e); };
  rig.player().playerStart(0);
  rig.clearWrites();
  rig.runTicks(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tick, 1u);
  EXPECT_EQ(rows[0].orderPosition, 0);
  EXPECT_EQ(rows[0].row, 0);
  // The row's cells went to voices 4, 3, 2, 1 in that order.
  std::vector<int> voices;
  // One strike may write a voice's control register several times, so a run of writes to the same
  // voice counts once and only the order of the voices is compared.
  for (const CardWrite& w : rig.writes(-1, kVoiceControl)) {
    if (voices.empty() || voices.back() != w.voice) voices.push_back(w.voice);
  }
  EXPECT_EQ(voices, (std::vector<int>{4, 3, 2, 1}));
}

// Rows are speed ticks apart, and a speed set on row 0 already governs that row: F03 puts row 1 at
// tick 4 instead of 7. Tempo T asks for T * 2 / 5 ticks a second, so 255 gives 102 and the divisor
// 1193180 / 102 = 11697. Tempo 32 would give 12 and is raised to 19, since even 18 needs a divisor
// of 66287, which 16 bits cannot hold.
TEST(Lifecycle, RowTimingFollowsSpeedAndTempo) {
  struct Case {
    const char* name;
    std::string row0;                // channel 0, row 0
    std::vector<uint64_t> rowTicks;  // ticks of the first rows
    uint32_t divisor;                // the timer's divisor afterwards
  };
  const std::vector<Case> cases = {
      {"speed 6", "--- .. ...", {1, 7, 13, 19}, 23863},
      {"speed 3 at once", "--- .. F03", {1, 4, 7, 10}, 23863},
      {"speed 1", "--- .. F01", {1, 2, 3, 4}, 23863},
      {"F00 does nothing", "--- .. F00", {1, 7, 13}, 23863},
      {"tempo 150", "--- .. F96", {1, 7, 13}, 19886},
      {"tempo 255", "--- .. FFF", {1, 7, 13}, 11697},
      {"tempo 32 is 19 a second", "--- .. F20", {1, 7}, 62798},
      {"tempo 49 is 19 a second", "--- .. F31", {1, 7}, 62798},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::ModBuilder b("M.K.");
    b.sample(1, {.data = ramp(64)});
    b.order({0});
    b.cell(0, 0, 0, c.row0);
    PlayerRig rig;
    ASSERT_FALSE(rig.load(b.bytes()));
    std::vector<uint64_t> ticks;
    rig.state().onRow = [&](const RowEvent& e) { ticks.push_back(e.tick); };
    rig.player().playerStart(0);
    // Running exactly to the last expected tick lets the whole list be compared: a row too many
    // fails as surely as a missing one.
    rig.runTicks(c.rowTicks.back());
    EXPECT_EQ(ticks, c.rowTicks);
    EXPECT_EQ(rig.machine().pit().divisor(), c.divisor);
  }
}

TEST(Lifecycle, TempoChangeSetsTheRealTickRate) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = ramp(64)});
  b.order({0});
  b.cell(0, 0, 0, "--- .. F96");  // 150: 60 ticks a second
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  rig.player().playerStart(0);
  // The first tick still comes at the old rate and reads F96, so the measurement starts after it.
  // The 600 ticks take 10 seconds at 60 a second and would take 12 at an unchanged 50.
  rig.runTicks(1);
  const pc::Time from = rig.machine().now();
  rig.runTicks(600);
  const double seconds = double(rig.machine().now() - from) / pc::kPicosPerSecond;
  EXPECT_NEAR(seconds, 10.0, 0.05);
}

// Tempo 125 (F7D) keeps the divisor at 23863, yet setting it turns chaining on even after a start
// with 0. Each tick is then worth 23863 / 65536 of a BIOS tick, so 500 ticks chain about 182.
TEST(Lifecycle, ChainedTicksReachTheBiosClock) {
  struct Case {
    const char* name;
    uint16_t chainPrevious;
    std::string row0;
    int minBiosTicks, maxBiosTicks;  // over 10 seconds of 50 ticks
  };
  const std::vector<Case> cases = {
      {"chain 0, no tempo: never", 0, "--- .. ...", 0, 0},
      {"chain 0, tempo set: 18.2 a second", 0, "--- .. F7D", 180, 184},
      {"chain not 0: 18.2 a second from the start", 1, "--- .. ...", 180, 184},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::ModBuilder b("M.K.");
    b.sample(1, {.data = ramp(64)});
    b.order({0});
    b.cell(0, 0, 0, c.row0);
    PlayerRig rig;
    ASSERT_FALSE(rig.load(b.bytes()));
    rig.player().playerStart(c.chainPrevious);
    rig.runTicks(500);
    const int biosTicks = int(rig.machine().bios().tickCount());
    EXPECT_GE(biosTicks, c.minBiosTicks);
    EXPECT_LE(biosTicks, c.maxBiosTicks);
    EXPECT_EQ(uint64_t(biosTicks), rig.state().chainedTicks);
  }
}

TEST(Lifecycle, NonZeroStartAfterATempoChangeChainsAtThatTempo) {
  // The song's tempo 150 set the chain rate to its divisor, 19886; a later start that keeps
  // the chain rate plays at 50 ticks a second again and chains 19886 / 65536 of its ticks.
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod({{1, "C-2 01 F96"}})));
  rig.player().playerStart(0);
  rig.runTicks(10);
  rig.player().playerStop();
  EXPECT_EQ(rig.state().chainRate, 19886);
  // The count runs on through stop and start, so the chains of the first run have to be
  // subtracted.
  const uint64_t chainedBefore = rig.state().chainedTicks;
  rig.player().playerStart(1);
  const pc::Time from = rig.machine().now();
  rig.runTicks(300);
  EXPECT_NEAR(double(rig.machine().now() - from) / pc::kPicosPerSecond, 6.0, 0.03);
  EXPECT_EQ(rig.state().chainRate, 19886);
  const uint64_t chained = rig.state().chainedTicks - chainedBefore;
  // 300 * 19886 / 65536 is 91.03; the range leaves one tick either way for the fraction carried at
  // the start.
  EXPECT_GE(chained, 90u);
  EXPECT_LE(chained, 92u);
}

// One BIOS tick is worth 65536 / 23863 = 2.75 player ticks, so the gaps alternate between 2 and 3,
// and 100 ticks chain about 36.
TEST(Lifecycle, ChainedTickComesEveryTwoOrThreeTicks) {
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod()));
  rig.player().playerStart(1);
  uint32_t last = 0;
  int sinceLast = 0;
  for (int t = 0; t < 100; ++t) {
    rig.runTicks(1);
    ++sinceLast;
    const uint32_t now = rig.machine().bios().tickCount();
    if (now != last) {
      EXPECT_EQ(now, last + 1);
      // The first gap is counted from the start and not from a chained tick, so its length is not
      // checked.
      if (last != 0) {
        EXPECT_GE(sinceLast, 2);
        EXPECT_LE(sinceLast, 3);
      }
      last = now;
      sinceLast = 0;
    }
  }
  EXPECT_GT(last, 30u);
}

TEST(Lifecycle, EveryTickEndsTheInterruptOnce) {
  // Without the end of interrupt the timer would stop after one tick; with one too many
  // the keyboard's pending line would be taken inside the handler.
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod()));
  // Starting with 1 mixes chained and unchained ticks, about 73 of the 200 being chained, so both
  // ways out of the handler are exercised.
  rig.player().playerStart(1);
  rig.runTicks(200);
  EXPECT_EQ(rig.state().ticksSinceStart, 200u);
  EXPECT_EQ(rig.machine().pic().inService(), 0);
}

TEST(Lifecycle, StopGivesBackTheTimerAndSilencesEveryVoice) {
  PlayerRig rig;
  // The divisor of this tempo differs from both the player's usual 23863 and the BIOS's 65536, so
  // the restored value cannot be a leftover.
  ASSERT_FALSE(rig.load(simpleMod({{0, "C-2 01 FFF"}})));  // tempo 255
  const pc::FarPtr bios = rig.machine().vector(0x08);
  rig.player().playerStart(0);
  rig.runTicks(20);
  EXPECT_EQ(rig.machine().pit().divisor(), 11697u);
  rig.player().playerStop();
  EXPECT_EQ(rig.machine().vector(0x08), bios);
  EXPECT_EQ(rig.machine().pit().divisor(), 65536u);
  // Both low bits must be set on all 32 voices, not just on the four that the song plays.
  for (int v = 0; v < 32; ++v) EXPECT_EQ(rig.card().voiceControl(v) & 0x03, 0x03) << v;
  // The BIOS clock runs again at 18.2 a second.
  const uint32_t before = rig.machine().bios().tickCount();
  rig.machine().waitUntil(rig.machine().now() + 10 * pc::kPicosPerSecond);
  EXPECT_NEAR(double(rig.machine().bios().tickCount() - before), 182.0, 1.0);
}

TEST(Lifecycle, FreeGivesBackThePatternStorage) {
  PlayerRig rig;
  ASSERT_TRUE(rig.player().playerInit() == false);
  // Taken after playerInit, so the comparison covers only what load and free do; repeating the
  // round shows a leak that grows.
  const uint32_t freeAtStart = rig.freeParagraphs();
  for (int round = 0; round < 3; ++round) {
    ASSERT_FALSE(rig.load(simpleMod()));
    EXPECT_LT(rig.freeParagraphs(), freeAtStart);
    rig.player().playerStart(0);
    rig.runTicks(10);
    rig.player().playerStop();
    rig.player().playerFree();
    EXPECT_EQ(rig.freeParagraphs(), freeAtStart);
  }
}

// The tick routine and the instrument are per-channel state and are cleared, while the row carries
// on: after rows 0 to 2 the second start plays row 3.
TEST(Lifecycle, StartResetsTheChannelsButNotTheSongPosition) {
  PlayerRig rig;
  ASSERT_FALSE(rig.load(simpleMod()));
  std::vector<RowEvent> rows;
  rig.state().onRow = [&](const RowEvent& e) { rows.push_back(e); };
  rig.player().playerStart(0);
  rig.runTicks(13);  // rows 0, 1, 2
  rig.player().playerStop();
  EXPECT_EQ(rig.state().channels[0].currentInstrument, 0);
  rig.player().playerStart(0);
  // Instruments are held from zero, so sample 1 showed as 0 above, and 0xFF stands for none.
  EXPECT_EQ(rig.state().channels[0].currentInstrument, 0xFF);
  EXPECT_EQ(rig.state().channels[0].tickRoutine, TickRoutine::None);
  // At speed 6 any six ticks in a row contain exactly one row, so the total of four holds wherever
  // in the six it falls.
  rig.runTicks(6);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].row, 3);
}

}  // namespace
}  // namespace tarv::testing
