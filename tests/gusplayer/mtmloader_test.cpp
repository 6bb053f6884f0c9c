// The MTM loader: header, instruments, tracks and sequence, unsigned samples, and the
// files whose numbers go past the player's tables or whose data ends early.
#include <gtest/gtest.h>

#include "tests/support/player_rig.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

std::vector<uint8_t> bytesFrom(int from, size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(from + int(i));
  return d;
}

TEST(MtmLoader, HeaderTracksAndSequence) {
  modwriter::MtmBuilder t(3);
  t.sample(1, {.data = bytesFrom(0, 64), .volume = 48});
  t.order({0, 1, 0});
  t.cell(0, 0, 0, "C-2 01 A0F");
  t.cell(1, 5, 2, "D-3 01 ...");
  std::array<uint8_t, 32> pans{};
  for (int k = 0; k < 32; ++k) pans[k] = uint8_t(k % 16);
  t.pan(pans);
  t.channelsByte(4);       // ignored: 32 channels are played
  t.rowsPerTrackByte(32);  // ignored: every track has 64 rows
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  const LoadedSong& s = rig.state().song;
  EXPECT_EQ(s.songFormat, 1);
  EXPECT_EQ(s.channelCount, 32);
  EXPECT_EQ(s.rowStride, 3);
  EXPECT_EQ(s.patternSize, 192);
  EXPECT_EQ(s.rowOffset, 192);
  EXPECT_EQ(s.orderPosition, 0xFFFF);
  EXPECT_EQ(s.songLength, 3);
  EXPECT_EQ(s.orderList[1], 1);
  EXPECT_EQ(s.panTable, pans);
  EXPECT_EQ(s.tickCounter, 1);
  EXPECT_EQ(s.speed, 6);
  const modwriter::MtmBuilder::Layout layout = t.layout();
  EXPECT_EQ(s.storedTracks, layout.tracks);
  EXPECT_EQ(s.patternStorageBytes, uint32_t(layout.tracks) * 192);
  // Pattern 1's channel 2 track holds D-3 (note 12 + 26) at row 5, stored as it was.
  const uint16_t track = s.trackSequence[1 * 32 + 2];
  ASSERT_NE(track, 0);
  EXPECT_EQ(s.trackSequence[1 * 32 + 3], 0);
  const uint8_t* cell =
      rig.machine().ram() + pc::linearAddress(s.patternStorage, 0) + (track - 1) * 192 + 15;
  EXPECT_EQ(NoteCell::fromBytes(cell).note, 38);
  EXPECT_EQ(NoteCell::fromBytes(cell).instrument, 1);
}

TEST(MtmLoader, LastOrderZeroIsOnePosition) {
  modwriter::MtmBuilder t(1);
  t.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  EXPECT_EQ(rig.state().song.songLength, 1);
}

TEST(MtmLoader, InstrumentsAndUnsignedSamples) {
  modwriter::MtmBuilder t(1);
  // 1: loop 0..2: one-shot. 2: loop 0..4 of 10 bytes. 3: after it, bytes 00h, 80h, FFh.
  // 4: volume 80. 5: empty. 6: loop end past the end.
  t.sample(1, {.data = bytesFrom(0, 20), .volume = 10, .loopStart = 0, .loopEnd = 2});
  t.sample(2, {.data = bytesFrom(50, 10), .volume = 20, .loopStart = 0, .loopEnd = 4});
  t.sample(3, {.data = {0x00, 0x80, 0xFF}, .volume = 30});
  t.sample(4, {.data = bytesFrom(0, 2), .rawVolumeByte = 80});
  t.sample(6, {.data = bytesFrom(0, 8), .loopStart = 2, .loopEnd = 100});
  t.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  const auto& in = rig.state().song.instruments;
  struct Expect {
    uint32_t start, loopStart, end;
    uint8_t startControl, stopControl, volume;
  };
  const std::vector<Expect> expected = {
      {0, 0, 20, 0x00, 0x03, 10},   {20, 20, 24, 0x08, 0x0B, 20}, {24, 24, 27, 0x00, 0x03, 30},
      {27, 27, 29, 0x00, 0x03, 64}, {0, 0, 0, 0x03, 0x03, 0},     {29, 31, 37, 0x08, 0x0B, 64},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(in[i].startAddress, expected[i].start);
    EXPECT_EQ(in[i].loopStartAddress, expected[i].loopStart);
    EXPECT_EQ(in[i].endAddress, expected[i].end);
    EXPECT_EQ(in[i].startControl, expected[i].startControl);
    EXPECT_EQ(in[i].stopControl & 0x0F, expected[i].stopControl);
    EXPECT_EQ(in[i].defaultVolume, expected[i].volume);
  }
  // Records past the file's samples are empty, not the previous song's.
  EXPECT_EQ(in[6].startControl, 0x03);
  const std::vector<uint8_t> card = rig.cardMemory(0, 29);
  EXPECT_EQ(card[0], 0x80);
  EXPECT_EQ(card[19], uint8_t(19 + 0x80));
  EXPECT_EQ(card[20], uint8_t(50 + 0x80));
  EXPECT_EQ(card[23], uint8_t(53 + 0x80));
  EXPECT_EQ(card[24], 0x80);  // the file moved on by all 10 bytes of sample 2
  EXPECT_EQ(card[25], 0x00);
  EXPECT_EQ(card[26], 0x7F);
}

TEST(MtmLoader, SixteenBitSamplesPlayTheirHighBytes) {
  modwriter::MtmBuilder t(1);
  // 16-bit little-endian pairs: low byte, high byte.
  std::vector<uint8_t> data;
  for (int i = 0; i < 8; ++i) {
    data.push_back(uint8_t(0x11 * i));
    data.push_back(uint8_t(0x80 + 0x10 * i));
  }
  t.sample(1, {.data = data, .loopStart = 4, .loopEnd = 16, .sixteenBit = true});
  t.sample(2, {.data = {0x40, 0x41}});
  t.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  const auto& in = rig.state().song.instruments;
  EXPECT_EQ(in[0].startAddress, 0u);
  EXPECT_EQ(in[0].loopStartAddress, 2u);
  EXPECT_EQ(in[0].endAddress, 8u);
  EXPECT_EQ(in[0].startControl, 0x08);  // no 16-bit data bit
  EXPECT_EQ(in[0].stopControl, 0x0B);
  EXPECT_EQ(in[1].startAddress, 8u);
  const std::vector<uint8_t> card = rig.cardMemory(0, 10);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(card[i], uint8_t(0x10 * i)) << i;
  EXPECT_EQ(card[8], 0xC0);
  EXPECT_EQ(card[9], 0xC1);
}

TEST(MtmLoader, MoreThanThirtyOneSamples) {
  modwriter::MtmBuilder t(1);
  for (int n = 1; n <= 33; ++n) t.sample(n, {.data = std::vector<uint8_t>(4, uint8_t(n))});
  t.order({0});
  t.cell(0, 0, 0, "C-2 20 ...");  // sample 32: beyond the song's 31
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  const auto& in = rig.state().song.instruments;
  EXPECT_EQ(in[30].startAddress, 120u);
  EXPECT_EQ(rig.cardMemory(120, 5), (std::vector<uint8_t>{0x9F, 0x9F, 0x9F, 0x9F, 0x00}));
  // The struck number 32 names no sample the player holds: the voice is stopped and the
  // channel keeps no instrument.
  rig.player().playerStart(0);
  rig.clearWrites();
  rig.runTicks(1);
  EXPECT_EQ(rig.values(32, 0x00), (std::vector<uint16_t>{0x03, 0x03}));
  EXPECT_EQ(rig.state().channels[0].currentInstrument, 0xFF);
}

TEST(MtmLoader, SequencePastTheTablesAndMissingTracks) {
  modwriter::MtmBuilder t(2);
  t.sample(1, {.data = bytesFrom(0, 32), .volume = 64});
  // Pattern 70 lies past the 64 the table holds; pattern 1 names a track never stored.
  std::vector<int> orders = {0, 70, 1};
  t.order(orders);
  t.cell(0, 0, 0, "C-2 01 ...");
  t.sequence(1, {1, 999, 1});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
  std::vector<RowEvent> rows;
  rig.state().onRow = [&](const RowEvent& e) { rows.push_back(e); };
  rig.player().playerStart(0);
  rig.clearWrites();
  rig.runTicks(6 * 64 * 3 + 1);
  ASSERT_EQ(rows.size(), 64u * 3 + 1);
  EXPECT_EQ(rows[64].pattern, 70);
  EXPECT_EQ(rows[128].pattern, 1);
  // Position 1 (pattern 70) strikes nothing; position 2 plays track 1 on channels 0 and 2,
  // and the missing track gives channel 1 empty cells.
  uint64_t firstTickOfPosition1 = rows[64].tick, firstTickOfPosition2 = rows[128].tick;
  int strikesInPosition1 = 0, strikesOnChannel2 = 0;
  for (const CardWrite& w : rig.writes(-1, 0x00)) {
    if (w.tick >= firstTickOfPosition1 && w.tick < firstTickOfPosition2) ++strikesInPosition1;
    if (w.tick == firstTickOfPosition2 && w.voice == 30) ++strikesOnChannel2;
  }
  EXPECT_EQ(strikesInPosition1, 0);
  EXPECT_EQ(strikesOnChannel2, 2);  // stop, then start
  EXPECT_EQ(rig.state().channels[1].period, defaultPeriod);
}

TEST(MtmLoader, FilesEndingInsideAnyReadFailWithoutLeaks) {
  modwriter::MtmBuilder t(2);
  t.sample(1, {.data = bytesFrom(0, 100)});
  t.sample(2, {.data = bytesFrom(0, 100)});
  t.order({0, 1});
  t.cell(0, 0, 0, "C-2 01 ...");
  t.cell(1, 0, 1, "C-2 02 ...");
  t.comment({"a comment line"});
  const std::vector<uint8_t> bytes = t.bytes();
  const modwriter::MtmBuilder::Layout l = t.layout();
  struct Case {
    const char* name;
    size_t keep;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"inside the header", 40, true},
      {"inside an instrument record", 66 + 37 + 10, true},
      {"inside the order list", l.orderOffset + 100, true},
      {"inside the tracks", l.trackOffset + 192 + 1, true},
      {"inside the sequence", l.sequenceOffset + 70, true},
      {"inside the comment", l.commentOffset + 5, false},
      {"inside the samples", l.sampleDataOffset + 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    rig.player().playerInit();
    const uint32_t freeBefore = rig.freeParagraphs();
    EXPECT_EQ(rig.load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.keep)), c.fails);
    EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
    rig.player().playerFree();
    EXPECT_EQ(rig.freeParagraphs(), freeBefore);
    if (!c.fails) {
      // Bytes the file did not have are silence on the card.
      EXPECT_EQ(rig.cardMemory(150, 1)[0], 0x00);
    }
  }
}

TEST(MtmLoader, SampleLengthsFarBeyondTheFile) {
  struct Case {
    const char* name;
    uint32_t loopEnd;
    uint8_t startControl;
  };
  // A length of nearly 4 GB: as a whole it fits no card and stays silent; looped over its
  // first 4 bytes it plays those, and the rest is passed over without being read.
  for (const Case c : {Case{"one-shot", 0, 0x03}, Case{"looped", 4, 0x08}}) {
    SCOPED_TRACE(c.name);
    modwriter::MtmBuilder t(1);
    t.sample(1, {.data = {0x10, 0x20, 0x30, 0x40}, .loopEnd = c.loopEnd, .rawLength = 0xFFFFFFF0});
    t.order({0});
    PlayerRig rig;
    ASSERT_FALSE(rig.load(t.bytes()));
    EXPECT_EQ(rig.state().song.instruments[0].startControl, c.startControl);
    EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
  }
}

TEST(MtmLoader, ModAfterMtmKeepsTheMtmPans) {
  modwriter::MtmBuilder t(1);
  std::array<uint8_t, 32> pans{};
  pans.fill(7);
  t.pan(pans);
  t.order({0});
  modwriter::ModBuilder m("M.K.");
  m.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(t.bytes()));
  rig.player().playerFree();
  ASSERT_FALSE(rig.load(m.bytes()));
  rig.clearWrites();
  rig.player().playerStart(0);
  EXPECT_EQ(rig.values(-1, 0x0C), (std::vector<uint16_t>{7, 7, 7, 7}));
}

}  // namespace
}  // namespace tarv::testing
