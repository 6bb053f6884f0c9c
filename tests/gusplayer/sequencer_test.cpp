// The row sequencer: the order of rows and positions (with jumps, breaks and loops), note
// triggering, and the channel-to-voice pairing.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/player_rig.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

// Card register numbers by which the tests filter the recorded writes. Striking a note writes
// kVoiceControl twice on one tick, stop then start, so two writes there mean a restart and none
// means the voice was left alone.
constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequency = 0x01;
constexpr uint8_t kVolume = 0x09;

std::vector<int8_t> wave(size_t n) {
  std::vector<int8_t> d(n);
  // A sawtooth of 32 samples a cycle, from -128 up to 120 in steps of 8.
  for (size_t i = 0; i < n; ++i) d[i] = int8_t((i % 32) * 8 - 128);
  return d;
}

// One cell to write into a module. The pattern is a pattern number, not a song position, so a
// pattern the order list names twice shows the cell at both positions.
struct PlacedCell {
  int pattern, row, channel;
  std::string text;
};

// "position:row" of each row played, at one tick a row.
std::string rowsPlayed(const std::vector<int>& orders, const std::vector<PlacedCell>& cells,
                       int count, std::optional<uint8_t> songLength = {}) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = wave(64)});
  b.order(orders);
  // Replaces the song length byte in the file, so that it can disagree with the number of orders
  // given.
  if (songLength) b.songLengthByte(*songLength);
  for (const PlacedCell& c : cells) b.cell(c.pattern, c.row, c.channel, c.text);
  PlayerRig rig;
  // load() returns true on failure. The text returned here matches no expected row list, so the
  // calling test fails with a readable reason.
  if (rig.load(b.bytes())) return "load failed";
  // Set after the load, which leaves a speed of 6. At speed 1 each tick strikes a row, so `count`
  // ticks report `count` rows.
  rig.state().song.speed = 1;
  std::ostringstream out;
  int seen = 0;
  // The callback holds references to `seen` and `out`, so it is of use only while this function
  // runs. It must be in place before the first tick or row 0 would be missed.
  rig.state().onRow = [&](const RowEvent& e) {
    if (seen++) out << ' ';
    out << e.orderPosition << ':' << e.row;
  };
  rig.player().playerStart(0);
  rig.runTicks(uint64_t(count));
  return out.str();
}

// The "position:row" pairs of rows 0 to 63 of a position, then more.
std::string wholePositions(std::initializer_list<int> positions) {
  // There is no space at either end, so callers add further rows as " 1:0".
  std::ostringstream out;
  bool first = true;
  for (int p : positions) {
    for (int r = 0; r < 64; ++r) {
      out << (first ? "" : " ") << p << ':' << r;
      first = false;
    }
  }
  return out.str();
}

TEST(Sequencer, PositionsFollowTheOrderListAndWrap) {
  // 256 rows are four whole positions, so the fourth shows the wrap from position 2 to 0. In the
  // next check a length byte of 0 plays as one position: position 0 repeats and position 1 is
  // never reached.
  EXPECT_EQ(rowsPlayed({0, 1, 2}, {}, 64 * 4), wholePositions({0, 1, 2, 0}));
  EXPECT_EQ(rowsPlayed({0, 1}, {}, 64 * 2, 0), wholePositions({0, 0}));
}

TEST(Sequencer, JumpsBreaksAndLoops) {
  struct Case {
    const char* name;
    std::vector<int> orders;
    std::vector<PlacedCell> cells;
    int rows;
    std::string expected;
  };
  // Effect parameters are hexadecimal, and a break's is taken as a plain byte, not as two decimal
  // digits: D10 goes to row 16, and D40 is row 64, past the pattern's end, hence two positions on.
  // With a mark set by E60, E6n plays the section n times in all: E63 on row 2 gives rows 1 and 2
  // three times. Without a mark the first jump is not counted, so E62 plays rows 0 to 3 three
  // times, not twice.
  const std::vector<Case> cases = {
      {"position jump", {0, 1, 2}, {{0, 1, 0, "--- .. B02"}}, 4, "0:0 0:1 2:0 2:1"},
      {"position jump past the song goes to 0",
       {0, 1},
       {{0, 1, 0, "--- .. B05"}},
       3,
       "0:0 0:1 0:0"},
      {"jump to 0", {0, 1}, {{1, 0, 0, "--- .. B00"}}, 66, wholePositions({0}) + " 1:0 0:0"},
      {"break to row 0 of the next position",
       {0, 1},
       {{0, 2, 0, "--- .. D00"}},
       4,
       "0:0 0:1 0:2 1:0"},
      {"break to row 16", {0, 1}, {{0, 0, 0, "--- .. D10"}}, 3, "0:0 1:16 1:17"},
      {"break on the last position wraps",
       {0, 1},
       {{1, 0, 0, "--- .. D03"}},
       66,
       wholePositions({0}) + " 1:0 0:3"},
      {"break to row 64 or more goes two positions on",
       {0, 1, 2},
       {{0, 0, 0, "--- .. D40"}},
       2,
       "0:0 2:0"},
      {"jump then break in a later channel",
       {0, 1, 2},
       {{0, 0, 0, "--- .. B02"}, {0, 0, 3, "--- .. D05"}},
       3,
       "0:0 2:5 2:6"},
      {"break then jump: the jump's row 0",
       {0, 1, 2},
       {{0, 0, 0, "--- .. D05"}, {0, 0, 3, "--- .. B02"}},
       2,
       "0:0 2:0"},
      {"loop plays the section three times",
       {0, 1},
       {{0, 1, 2, "--- .. E60"}, {0, 2, 2, "--- .. E63"}},
       9,
       "0:0 0:1 0:2 0:1 0:2 0:1 0:2 0:3 0:4"},
      {"loop back to row 0 of a later position",
       {0, 1},
       {{1, 0, 1, "--- .. E60"}, {1, 1, 1, "--- .. E62"}},
       68,
       wholePositions({0}) + " 1:0 1:1 1:0 1:1"},
      {"loops on two channels at once: each keeps its own count, the inner one replays",
       {0, 1},
       {{0, 0, 0, "--- .. E60"},
        {0, 1, 0, "--- .. E62"},
        {0, 0, 1, "--- .. E60"},
        {0, 2, 1, "--- .. E62"}},
       12,
       "0:0 0:1 0:0 0:1 0:2 0:0 0:1 0:0 0:1 0:2 0:3 0:4"},
      {"loop without a mark jumps to the start once, then counts",
       {0, 1},
       {{0, 3, 0, "--- .. E62"}},
       12,
       "0:0 0:1 0:2 0:3 0:0 0:1 0:2 0:3 0:0 0:1 0:2 0:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rowsPlayed(c.orders, c.cells, c.rows), c.expected);
  }
}

TEST(Sequencer, SongLengthPastTheOrderListPlaysAllOfIt) {
  // Pattern 0 breaks after its first row, so passing 127 positions takes only 127 rows. Pattern 1
  // in the last entry has no break, and its 64 whole rows prove that entry 127 was read.
  std::vector<int> orders(128, 0);
  orders[127] = 1;
  // The length byte of 200 is more than the 128 entries of the list. The last of the 192 rows must
  // be 0:0: after position 127 the song wraps instead of reading on as position 128.
  const std::string played = rowsPlayed(orders, {{0, 0, 0, "--- .. D00"}}, 127 + 64 + 1, 200);
  // Positions 0 to 126 each play one row, 127 plays pattern 1 whole, then position 0.
  EXPECT_TRUE(played.ends_with("126:0 " + wholePositions({127}) + " 0:0")) << played;
}

// Each test gives channel 0's cells row by row, runs to the tick that strikes the row of interest,
// then looks at what that tick wrote. Row r is struck on tick 1 + 6 * r, so 7 ticks reach row 1
// and 19 reach row 3.
class NoteTrigger : public ::testing::Test {
 protected:
  // Sample 1 one-shot, volume 40; sample 2 looped, volume 20.
  void load(const std::vector<std::string>& channel0Rows) {
    modwriter::ModBuilder b("M.K.");
    b.sample(1, {.data = wave(2000), .volume = 40});
    b.sample(2, {.data = wave(1000), .volume = 20, .loopStart = 200, .loopLength = 400});
    b.order({0});
    for (size_t r = 0; r < channel0Rows.size(); ++r) b.cell(0, int(r), 0, channel0Rows[r]);
    ASSERT_FALSE(rig.load(b.bytes()));
    rig.player().playerStart(0);
    // Drops what the load and the start wrote, leaving only the writes made by the ticks.
    rig.clearWrites();
  }
  // Writes on channel 0's voice (4) on the tick of row r (speed 6).
  std::vector<CardWrite> atRow(int r, int reg) {
    std::vector<CardWrite> out;
    for (const CardWrite& w : rig.writes(4, reg)) {
      // Holds only at speed 6 and without jumps, breaks or loops: row 3 is tick 1 + 18 = 19.
      if (w.tick == uint64_t(1 + 6 * r)) out.push_back(w);
    }
    return out;
  }
  PlayerRig rig;
};

TEST_F(NoteTrigger, InstrumentWithoutNoteRestartsAtThePresentPitch) {
  // C10 brings the channel down to volume 16 first, so the 40 found on row 1 can only be the
  // sample's own volume, taken again with the instrument number.
  load({"C-2 01 C10", "--- 01 ..."});
  rig.runTicks(7);
  EXPECT_EQ(atRow(1, kVoiceControl).size(), 2u);  // stop, start
  EXPECT_TRUE(atRow(1, kFrequency).empty());      // the pitch is the voice's own
  ASSERT_EQ(atRow(1, kVolume).size(), 1u);
  EXPECT_EQ(atRow(1, kVolume)[0].value, GusCard::gusVolumeTable[40]);
  EXPECT_EQ(rig.state().channels[0].period, 428);
  EXPECT_EQ(rig.state().channels[0].volume, 40);
}

TEST_F(NoteTrigger, NoteWithoutInstrumentRestartsOnlyOneShotSamples) {
  // Rows 0 and 2 set volumes 16 and 8, which differ from the samples' 40 and 20. A restart by note
  // alone must keep the channel's volume, so row 1 shows 16 and not 40.
  load({"C-2 01 C10", "D-2 .. ...", "C-2 02 C08", "D-2 .. ..."});
  rig.runTicks(19);
  // One-shot: restarted with the channel's volume (16), at the new pitch.
  EXPECT_EQ(atRow(1, kVoiceControl).size(), 2u);
  ASSERT_EQ(atRow(1, kVolume).size(), 1u);
  EXPECT_EQ(atRow(1, kVolume)[0].value, GusCard::gusVolumeTable[16]);
  // Asserted, since back() on an empty vector is undefined. The last write counts, because it is
  // the pitch that stays on the voice.
  ASSERT_FALSE(atRow(1, kFrequency).empty());
  EXPECT_EQ(atRow(1, kFrequency).back().value, GusCard::gusFrequencyFromPeriod(381));
  // Looped: sounds on, only the pitch changes.
  EXPECT_TRUE(atRow(3, kVoiceControl).empty());
  EXPECT_TRUE(atRow(3, kVolume).empty());
  EXPECT_EQ(atRow(3, kFrequency).back().value, GusCard::gusFrequencyFromPeriod(381));
}

TEST_F(NoteTrigger, NoteWithoutInstrumentOnAFreshChannelStaysSilent) {
  load({"C-2 .. ...", "--- .. ..."});
  rig.runTicks(7);
  EXPECT_TRUE(rig.writes(4, kVoiceControl).empty());
  // The note's period is kept even though nothing sounds. In currentInstrument, 0xFF stands for
  // none.
  EXPECT_EQ(rig.state().channels[0].period, 428);
  EXPECT_EQ(rig.state().channels[0].currentInstrument, 0xFF);
}

TEST_F(NoteTrigger, EmptyCellOnAFreshChannelTakesTheDefaultPeriod) {
  load({"--- .. ..."});
  rig.runTicks(1);
  EXPECT_TRUE(rig.writes(4).empty());
  EXPECT_EQ(rig.state().channels[0].period, 428);
}

TEST_F(NoteTrigger, InstrumentChangeResetsTheEffectMemory) {
  load({"C-2 01 ...", "C#2 .. 308", "--- 01 ...", "--- 02 ..."});
  rig.runTicks(13);
  // A reference, so the checks after the second run see the newer state. Tick 13 strikes row 2,
  // which names the same instrument, and tick 19 strikes row 3, which changes it.
  const ChannelState& ch = rig.state().channels[0];
  EXPECT_EQ(ch.portaSpeed, 8);  // the same instrument again keeps it
  rig.runTicks(6);
  EXPECT_EQ(ch.portaSpeed, 0);
  EXPECT_EQ(ch.slidePeriod, 0);
  EXPECT_EQ(ch.effectSet, 0);
  // Instruments are counted from 0 here, so sample 2 is 1.
  EXPECT_EQ(ch.currentInstrument, 1);
}

TEST_F(NoteTrigger, NoteWithoutTonePortamentoEndsASlide) {
  // The slide from 428 towards 381 is cut by a new note, which sounds at once.
  load({"C-2 01 ...", "D-2 .. 301", "E-2 .. C20"});
  rig.runTicks(13);
  ASSERT_FALSE(atRow(2, kFrequency).empty());
  EXPECT_EQ(atRow(2, kFrequency).back().value, GusCard::gusFrequencyFromPeriod(339));
  EXPECT_EQ(rig.state().channels[0].slidePeriod, 0);
}

TEST(SequencerMtm, TrackZeroEndsTheRowsChannels) {
  struct Case {
    const char* name;
    std::vector<uint16_t> tracks;
    std::vector<int> struckVoices;
  };
  std::vector<uint16_t> all(32, 1);
  std::vector<int> allVoices;
  // Channel k plays on voice 32 - k, and the channels are struck in order, so the voices are
  // expected from 32 down to 1.
  for (int k = 0; k < 32; ++k) allVoices.push_back(32 - k);
  const std::vector<Case> cases = {
      {"track 0 at channel 2", {1, 1, 0, 1, 1}, {32, 31}},
      {"all 32 channels", all, allVoices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::MtmBuilder t(1);
    t.sample(1, {.data = std::vector<uint8_t>(64, 0x90)});
    t.order({0});
    modwriter::Track track{};
    track[0] = modwriter::parseCell("C-2 01 ...");
    const int number = t.addTrack(track);
    // The cases name this track by number, so it must be the first one stored; 0 is not a track
    // but the end of the row's channels. In the first case channels 3 and 4 name track 1 and still
    // stay silent.
    ASSERT_EQ(number, 1);
    t.sequence(0, c.tracks);
    PlayerRig rig;
    ASSERT_FALSE(rig.load(t.bytes()));
    rig.player().playerStart(0);
    rig.clearWrites();
    rig.runTicks(1);
    std::vector<int> voices;
    for (const CardWrite& w : rig.writes(-1, kVoiceControl)) {
      // Each strike writes the control register twice in a row. Folding only neighbouring writes
      // lists a voice once per strike, yet a voice struck again later would still show.
      if (voices.empty() || voices.back() != w.voice) voices.push_back(w.voice);
    }
    EXPECT_EQ(voices, c.struckVoices);
  }
}

TEST(SequencerMtm, ChannelsWithoutCellsKeepTheirTickRoutines) {
  // Pattern 0 gives channels 0 and 1 cells; pattern 1 ends at channel 1, so channel 1's
  // volume slide from pattern 0's last row goes on.
  modwriter::MtmBuilder t(2);
  t.sample(1, {.data = std::vector<uint8_t>(64, 0x90), .volume = 10});
  t.order({0, 1});
  t.cell(0, 0, 1, "C-2 01 ...");
  t.cell(0, 63, 1, "--- .. A10");
  t.cell(1, 0, 0, "C-2 01 ...");
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  // The table has 32 entries per pattern, so this is pattern 1, channel 1. It is cleared in the
  // loaded song, before the start, so that the row's channels end there whatever the file held.
  rig.state().song.trackSequence[1 * 32 + 1] = 0;
  rig.player().playerStart(0);
  rig.runTicks(1 + 6 * 64 + 12);
  // Row 63 is struck on tick 379 and the run ends on tick 397. The 18 ticks between add 1 each, 10
  // + 18 = 28, including ticks 385, 391 and 397, on which pattern 1 strikes rows: without a cell
  // the channel slides there too.
  EXPECT_EQ(rig.state().channels[1].volume, 10 + 6 + 12);
  EXPECT_EQ(rig.state().channels[1].tickRoutine, TickRoutine::VolumeSlide);
}

// One MTM channel's cells on rows 0, 1, ... (speed 6), with a one-shot sample 1; the rig
// after the rows have been struck.
void playMtmRows(PlayerRig& rig, const std::vector<modwriter::Cell>& rows) {
  modwriter::MtmBuilder t(1);
  t.sample(1, {.data = std::vector<uint8_t>(2000, 0x90), .volume = 40});
  t.order({0});
  for (size_t r = 0; r < rows.size(); ++r) t.cell(0, int(r), 0, rows[r]);
  ASSERT_FALSE(rig.load(t.bytes()));
  rig.player().playerStart(0);
  rig.clearWrites();
  // Stops on the tick that strikes the last row: three rows take 13 ticks. `rows` must hold at
  // least one cell, as the unsigned subtraction would wrap at zero.
  rig.runTicks(1 + 6 * (rows.size() - 1));
}

modwriter::Cell mtmNote(uint8_t number, int instrument) {
  modwriter::Cell c;
  // Sets the note byte itself, which allows values outside the table's octaves.
  c.rawNoteNumber = number;
  c.instrument = instrument;
  return c;
}

TEST(SequencerMtm, NoteBytesPlayTheFormatsPeriods) {
  // 12 to 47 are the table's three octaves; the bytes beyond play octaves computed from it.
  const std::vector<std::pair<uint8_t, uint16_t>> cases = {
      {12, 856}, {24, 428}, {33, 254}, {47, 113}, {1, 1616},
      {11, 906}, {48, 107}, {59, 57},  {60, 54},  {63, 45}};
  for (const auto& [number, period] : cases) {
    SCOPED_TRACE(int(number));
    // A new rig for each byte, so the list of frequency writes holds this note's single write and
    // nothing from the case before.
    PlayerRig rig;
    playMtmRows(rig, {mtmNote(number, 1)});
    EXPECT_EQ(rig.state().channels[0].period, period);
    EXPECT_EQ(rig.values(32, kFrequency),
              (std::vector<uint16_t>{GusCard::gusFrequencyFromPeriod(period)}));
  }
}

TEST(SequencerMtm, SampleNumberPastThirtyOneStopsTheVoice) {
  // Sample 1 sounds, then a note names sample 40, which the player does not hold: the voice
  // stops, and a later note alone has no instrument to restart.
  PlayerRig rig;
  // Sample numbers in cell text are hexadecimal: 28 is sample 40.
  playMtmRows(rig, {modwriter::parseCell("C-2 01 ..."), modwriter::parseCell("D-2 28 ..."),
                    modwriter::parseCell("E-2 .. ...")});
  std::vector<uint16_t> controls;
  for (const CardWrite& w : rig.writes(32, kVoiceControl)) {
    // Skips row 0's own stop and start on tick 1. The two 0x03 left are both stops, made by row 1
    // where a playable sample would get a stop and a start; row 2 adds none.
    if (w.tick > 1) controls.push_back(w.value);
  }
  EXPECT_EQ(controls, (std::vector<uint16_t>{0x03, 0x03}));
  EXPECT_EQ(rig.state().channels[0].currentInstrument, 0xFF);
  // The last note, E-2, still sets the channel's period although no voice is started.
  EXPECT_EQ(rig.state().channels[0].period, 339);
}

}  // namespace
}  // namespace tarv::testing
