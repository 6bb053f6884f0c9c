// The writer's bytes for small descriptions: offsets, field widths and byte order.
#include "tools/modwriter/modwriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using modwriter::Cell;
using modwriter::kNoNote;
using modwriter::ModBuilder;
using modwriter::MtmBuilder;

// Checks parsed cells and finished module files byte by byte, at offsets worked out by hand. Text
// goes through parseCell into a Cell, the builders collect cells, samples and orders, and bytes()
// lays them out as a file that these small readers decode: big-endian words for MOD, little-endian
// for MTM. The MTM tests also take section offsets from layout(). The last test of each builder
// sets raw fields and pokes, to show that deliberately inconsistent files can be written. The
// readers use at(), so a file that is too short throws instead of being read past its end.
uint16_t be16(const std::vector<uint8_t>& b, std::size_t at) {
  return uint16_t(b.at(at) << 8 | b.at(at + 1));
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
  return uint16_t(b.at(at) | b.at(at + 1) << 8);
}
// The halves are widened to 32 bits before the shift, so a high half of 0x8000 or more does not
// run into the sign bit of an int.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16;
}

TEST(ParseCell, ReadsTrackerText) {
  struct Case {
    const char* text;
    int note, instrument, effect, param;
  };
  // A note counts semitones from C-1 = 0, so A#2 is 12 + 10 = 22. Instruments are hex, 1F being
  // 31. The effect column splits into one digit and a two-digit parameter. Omitted, dotted or
  // dashed columns read as 0, but a missing note is kNoNote, because 0 already means C-1.
  const Case cases[] = {
      {"C-2 01 A0F", 12, 1, 0xA, 0x0F}, {"--- .. C40", kNoNote, 0, 0xC, 0x40},
      {"C-1 1F", 0, 31, 0, 0},          {"B-3 3f e62", 35, 63, 0xE, 0x62},
      {"c#1 -- ---", 1, 0, 0, 0},       {"... .. ...", kNoNote, 0, 0, 0},
      {"A#2 .. F7D", 22, 0, 0xF, 0x7D}, {"  G-3   02   306 ", 31, 2, 3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cell cell = modwriter::parseCell(c.text);
    EXPECT_EQ(cell.note, c.note);
    EXPECT_EQ(cell.instrument, c.instrument);
    EXPECT_EQ(cell.effect, c.effect);
    EXPECT_EQ(cell.param, c.param);
  }
}

TEST(ParseCell, RejectsBadText) {
  // Octaves run from 1 to 3, the instrument needs exactly two hex digits and the effect three, and
  // nothing may follow a complete note or the third column.
  for (const char* text :
       {"", "C-4 01 A0F", "C-0", "H-2", "C-2 1", "C-2 01 A0", "C-2 0G", "C-2 01 A0F 00", "C-22"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(modwriter::parseCell(text), std::invalid_argument);
  }
}

TEST(ParseCell, FormatsBackToTheSameText) {
  // These texts are already in the form formatCell prints: uppercase hex, all three columns
  // present, dashes for no note and dots for an empty instrument or effect. Looser spellings that
  // parseCell accepts, such as lowercase, would not come back unchanged.
  for (const char* text : {"C-2 01 A0F", "--- .. C40", "B-3 3F ...", "--- .. ..."}) {
    EXPECT_EQ(modwriter::formatCell(modwriter::parseCell(text)), text);
  }
}

TEST(Notes, MapToModPeriodsAndMtmNoteNumbers) {
  struct Case {
    const char* name;
    uint16_t period;
    uint8_t mtmNote;
  };
  // The period halves with each octave, 856, 428, 214, while the MTM number is the note plus 12:
  // B-3 is 35 + 12 = 47. A cell without a note gives 0 in both formats.
  const Case cases[] = {{"C-1", 856, 12}, {"C#1", 808, 13}, {"B-1", 453, 23}, {"C-2", 428, 24},
                        {"A-2", 254, 33}, {"C-3", 214, 36}, {"B-3", 113, 47}, {"---", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell cell = modwriter::parseCell(c.name);
    EXPECT_EQ(modwriter::modPeriod(cell), c.period);
    EXPECT_EQ(modwriter::mtmNoteNumber(cell), c.mtmNote);
  }
  // Raw values bypass the note tables, so 855 comes back as it is although it is one off the
  // period of C-1. 63 is the largest number that fits the six bits an MTM cell has for its note.
  Cell raw;
  raw.rawPeriod = 855;
  raw.rawNoteNumber = 63;
  EXPECT_EQ(modwriter::modPeriod(raw), 855);
  EXPECT_EQ(modwriter::mtmNoteNumber(raw), 63);
}

TEST(ModBuilder, WritesEachSignatureWithItsChannelCount) {
  struct Case {
    const char* signature;
    int channels;
  };
  const Case cases[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8},
                        {"OCTA", 8}, {"FLT8", 8}, {"16CH", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    ModBuilder m(c.signature);
    m.order({0, 1});
    // The last row and channel of the last pattern are used so that a wrong channel count or row
    // stride would move the cell away from the end of the file.
    m.cell(1, 63, c.channels - 1, "C-2 01 ...");
    std::vector<uint8_t> b = m.bytes();
    // Each cell takes four bytes, so two patterns add 2048 bytes for 4 channels and 4096 for 8.
    ASSERT_EQ(b.size(), 1084u + 2u * 64 * c.channels * 4);
    EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), c.signature);
    EXPECT_EQ(b[950], 2);  // song length
    // The last cell of pattern 1 is the file's last four bytes: 428 = 01ACh.
    EXPECT_EQ(be16(b, b.size() - 4), 0x01AC);
  }
}

TEST(ModBuilder, WritesAnyOtherSignatureAsGivenAndNoneAsTheFifteenSampleLayout) {
  // This signature comes with its channel count as a second argument; one pattern is then 64 * 32
  // * 4 = 8192 bytes.
  ModBuilder wide("32CH", 32);
  wide.order({0});
  std::vector<uint8_t> b = wide.bytes();
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "32CH");
  EXPECT_EQ(b.size(), 1084u + 64 * 32 * 4);

  ModBuilder old(ModBuilder::kNoSignature);
  old.sample(15, {.data = std::vector<int8_t>(10, 1)});
  old.order({0, 0, 0});
  b = old.bytes();
  // A 20-byte title, 15 headers of 30 bytes, two single bytes and 128 order entries make 600. With
  // 31 headers and a four-byte signature the same sum gives 1084.
  ASSERT_EQ(old.headerSize(), 600u);
  EXPECT_EQ(b.size(), 600u + 64 * 4 * 4 + 10);
  EXPECT_EQ(b[470], 3);                       // song length after 15 sample headers
  EXPECT_EQ(be16(b, 20 + 14 * 30 + 22), 5u);  // sample 15's length in words
  // Sample numbers start at 1, and this layout has headers for 15 only.
  EXPECT_THROW(old.sample(16, {}), std::out_of_range);
}

TEST(ModBuilder, SampleHeadersAreBigEndianWords) {
  ModBuilder m("M.K.");
  // The builder takes lengths and loop points in bytes and the file holds words, so 200 and 600
  // are stored as 100 and 300.
  m.sample(1, {.data = std::vector<int8_t>(1000, 5),
               .volume = 48,
               .loopStart = 200,
               .loopLength = 600,
               .finetune = -1,
               .name = "bass"});
  m.sample(2, {.data = std::vector<int8_t>(7, -3), .volume = 64});  // odd, one-shot
  // 70000 does not fit in 16 bits as a byte count, but as 35000 words it does.
  m.sample(31, {.data = std::vector<int8_t>(70000, 1)});
  m.order({0});
  std::vector<uint8_t> b = m.bytes();
  EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "bass");
  EXPECT_EQ(be16(b, 20 + 22), 500);  // length in words
  EXPECT_EQ(b[20 + 24], 0x0F);       // finetune -1 in the low nibble
  EXPECT_EQ(b[20 + 25], 48);
  EXPECT_EQ(be16(b, 20 + 26), 100);  // loop start
  EXPECT_EQ(be16(b, 20 + 28), 300);  // loop length
  EXPECT_EQ(be16(b, 50 + 22), 4);    // 7 bytes padded to 4 words
  EXPECT_EQ(be16(b, 50 + 28), 1);    // no loop: one word
  EXPECT_EQ(be16(b, 20 + 30 * 30 + 22), 35000);
  // Sample data follows the one pattern, in sample order, the odd one padded.
  const std::size_t data = 1084 + 64 * 4 * 4;
  // Samples 3 to 30 were not set and add no data, so sample 31 follows directly after the padding
  // byte of sample 2.
  ASSERT_EQ(b.size(), data + 1000 + 8 + 70000);
  EXPECT_EQ(int8_t(b[data + 1000]), -3);
  EXPECT_EQ(b[data + 1007], 0);
  EXPECT_EQ(b[data + 1008], 1);
}

TEST(ModBuilder, PatternCellsSplitTheInstrumentAroundThePeriod) {
  struct Case {
    Cell cell;
    std::array<uint8_t, 4> bytes;
  };
  Cell raw;
  raw.rawPeriod = 855;
  raw.instrument = 0x12;
  raw.effect = 0xE;
  raw.param = 0x62;
  Cell wide = modwriter::parseCell("B-3 01 ...");
  wide.instrument = 0xA5;  // beyond 31: only a malformed file has one
  // The period takes the low 12 bits of the first two bytes, with the instrument's high nibble
  // above it and its low nibble above the effect. Period 855 is 357h, so with instrument 12h,
  // effect E and parameter 62h the cell becomes 13 57 2E 62.
  const Case cases[] = {
      {modwriter::parseCell("C-2 1F A0F"), {0x11, 0xAC, 0xFA, 0x0F}},
      {modwriter::parseCell("--- .. F7D"), {0x00, 0x00, 0x0F, 0x7D}},
      {modwriter::parseCell("C-1 01 ..."), {0x03, 0x58, 0x10, 0x00}},
      {raw, {0x13, 0x57, 0x2E, 0x62}},
      {wide, {0xA0, 0x71, 0x50, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(modwriter::formatCell(c.cell));
    ModBuilder m("6CHN");
    m.order({0});
    m.cell(0, 5, 4, c.cell);
    std::vector<uint8_t> b = m.bytes();
    // Row 5, channel 4 of six is cell 5 * 6 + 4 = 34, which starts 136 bytes into the pattern
    // data.
    const std::size_t at = 1084 + (5 * 6 + 4) * 4;
    EXPECT_EQ((std::array<uint8_t, 4>{b[at], b[at + 1], b[at + 2], b[at + 3]}), c.bytes);
  }
}

TEST(ModBuilder, PatternCountFollowsTheHighestOrderEntryOrCellUnlessSet) {
  ModBuilder m("M.K.");
  // Patterns count from 0, so the highest index plus one is written; pattern 1 is included
  // although no order entry names it.
  m.order({0, 2});
  EXPECT_EQ(m.writtenPatternCount(), 3);
  m.orderEntry(100, 5);  // beyond the song length, still written by trackers
  EXPECT_EQ(m.writtenPatternCount(), 6);
  m.cell(7, 0, 0, "C-2 01 ...");
  EXPECT_EQ(m.writtenPatternCount(), 8);
  // An explicit count wins over the cells and orders, even when it is lower than what they refer
  // to.
  m.patternCount(1);
  EXPECT_EQ(m.bytes().size(), 1084u + 64 * 4 * 4);
}

TEST(ModBuilder, RawFieldsAndPokesOverrideWhatTheDescriptionGives) {
  ModBuilder m("M.K.");
  // The raw fields change only the header: it claims 1234h words while eight bytes of sample data
  // are written.
  m.sample(1, {.data = std::vector<int8_t>(8, 0),
               .rawLengthWords = 0x1234,
               .rawFinetuneByte = 0xF7,
               .rawVolumeByte = 200,
               .rawLoopStartWords = 0,
               .rawLoopLengthWords = 2});
  m.order({0});
  m.songLengthByte(128);
  m.restartByte(0x7F);
  // A poke overrides what the builder laid down, here the second character of the signature.
  m.poke(1081, '!');
  std::vector<uint8_t> b = m.bytes();
  EXPECT_EQ(be16(b, 42), 0x1234);
  EXPECT_EQ(b[44], 0xF7);
  EXPECT_EQ(b[45], 200);
  EXPECT_EQ(be16(b, 48), 2);
  EXPECT_EQ(b[950], 128);
  EXPECT_EQ(b[951], 0x7F);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M!K.");
  EXPECT_EQ(b.size(), 1084u + 1024 + 8);  // the data written is the data given
}

TEST(MtmBuilder, HeaderFieldsAreLittleEndianAtTheirOffsets) {
  MtmBuilder t(3);
  t.title("fixture");
  t.sample(1, {.data = std::vector<uint8_t>(300, 0x80),
               .volume = 40,
               .loopStart = 4,
               .loopEnd = 260,
               .finetune = 3,
               .name = "one"});
  t.sample(2, {.data = std::vector<uint8_t>(6, 0), .sixteenBit = true});
  t.order({0, 1, 0});
  // Two patterns of three channels have six columns. Five are empty and share one track, hence two
  // stored tracks.
  t.cell(1, 0, 2, "C-2 01 ...");
  t.comment({"hello", std::string(50, 'x')});
  std::array<uint8_t, 32> pans{};
  pans[0] = 1;
  pans[31] = 14;
  t.pan(pans);
  std::vector<uint8_t> b = t.bytes();
  const MtmBuilder::Layout l = t.layout();

  EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "MTM");
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 11), "fixture");
  EXPECT_EQ(le16(b, 24), l.tracks);
  EXPECT_EQ(l.tracks, 2);  // the empty track and channel 2's of pattern 1
  // Both fields hold the last index rather than a count: two patterns give 1 and three order
  // entries give 2.
  EXPECT_EQ(b[26], 1);     // last pattern
  EXPECT_EQ(b[27], 2);     // last order position
  EXPECT_EQ(le16(b, 28), 80);
  EXPECT_EQ(b[30], 2);  // samples
  EXPECT_EQ(b[32], 64);
  EXPECT_EQ(b[33], 3);
  EXPECT_EQ(b[34], 1);
  EXPECT_EQ(b[65], 14);

  // Instrument records, 37 bytes from offset 66.
  EXPECT_EQ(std::string(b.begin() + 66, b.begin() + 69), "one");
  // Each record has a 22-byte name, then length, loop start and loop end as 32-bit byte counts,
  // unlike MOD's words and loop length.
  EXPECT_EQ(le32(b, 66 + 22), 300u);
  EXPECT_EQ(le32(b, 66 + 26), 4u);
  EXPECT_EQ(le32(b, 66 + 30), 260u);
  EXPECT_EQ(b[66 + 34], 3);
  EXPECT_EQ(b[66 + 35], 40);
  EXPECT_EQ(b[66 + 36], 0);
  EXPECT_EQ(b[103 + 36], 1);  // 16-bit flag

  EXPECT_EQ(l.orderOffset, 66u + 2 * 37);
  EXPECT_EQ(b[l.orderOffset + 1], 1);
  EXPECT_EQ(l.trackOffset, l.orderOffset + 128);
  // A track is 64 rows of 3 bytes, 192 in all; a pattern's sequence is 32 two-byte track numbers,
  // 64 bytes.
  EXPECT_EQ(l.sequenceOffset, l.trackOffset + 2 * 192);
  EXPECT_EQ(l.commentOffset, l.sequenceOffset + 2 * 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[l.commentOffset])), "hello");
  EXPECT_EQ(b[l.commentOffset + 40 + 38], 'x');  // 39 characters a line, then NUL
  EXPECT_EQ(b[l.commentOffset + 40 + 39], 0);
  EXPECT_EQ(l.sampleDataOffset, l.commentOffset + 80);
  EXPECT_EQ(b.size(), l.sampleDataOffset + 306);
}

TEST(MtmBuilder, GridPatternsBecomeSharedTracksEndedByZero) {
  MtmBuilder t(3);
  t.sample(1, {.data = std::vector<uint8_t>(4, 0)});
  t.order({0, 1});
  t.cell(0, 0, 0, "C-2 01 A0F");
  t.cell(1, 0, 0, "C-2 01 A0F");  // same column: same track
  t.cell(1, 63, 2, "B-3 3F E62");
  std::vector<uint8_t> b = t.bytes();
  const MtmBuilder::Layout l = t.layout();
  ASSERT_EQ(l.tracks, 3);
  ASSERT_EQ(l.patterns, 2);
  // Pattern p has 32 two-byte slots, one per possible channel. Track numbers start at 1, which
  // leaves 0 free to mark unused slots.
  auto entry = [&](int p, int k) { return le16(b, l.sequenceOffset + 64 * p + 2 * k); };
  EXPECT_EQ(entry(0, 0), 1);
  EXPECT_EQ(entry(0, 1), 2);  // an empty column still names a stored track
  EXPECT_EQ(entry(0, 2), 2);
  EXPECT_EQ(entry(0, 3), 0);
  EXPECT_EQ(entry(1, 0), 1);
  EXPECT_EQ(entry(1, 1), 2);
  EXPECT_EQ(entry(1, 2), 3);
  EXPECT_EQ(entry(1, 31), 0);
  // Cells in the reader's 3-byte form: note << 2 | instrument >> 4, instrument low nibble
  // and effect, parameter. C-2 is note 24, B-3 note 47.
  const std::size_t c0 = l.trackOffset;
  // Instrument 1 has no high bits, so the first byte is just 24 << 2 = 60h. Instrument 3Fh puts 3
  // in the low two bits for B-3, giving BFh, and its F lands beside effect E.
  EXPECT_EQ(b[c0], 24 << 2);
  EXPECT_EQ(b[c0 + 1], 0x1A);
  EXPECT_EQ(b[c0 + 2], 0x0F);
  // Track 3 starts two tracks in, and row 63 is its last three bytes.
  const std::size_t c63 = l.trackOffset + 2 * 192 + 63 * 3;
  EXPECT_EQ(b[c63], (47 << 2) | 3);
  EXPECT_EQ(b[c63 + 1], 0xFE);
  EXPECT_EQ(b[c63 + 2], 0x62);
}

TEST(MtmBuilder, ExplicitTracksAndRawFieldsMakeMalformedFiles) {
  MtmBuilder t(4);
  modwriter::Track track{};
  track[0] = modwriter::parseCell("C-1 01 ...");
  // The raw number replaces the 12 that C-1 would give, so the stored first byte is 3 << 2 = 12
  // instead of 48.
  track[0].rawNoteNumber = 3;
  const int first = t.addTrack(track);
  EXPECT_EQ(t.addTrack(track), first);  // stored once
  t.order({0});
  t.sequence(0, {uint16_t(first), 0, 9});  // a zero in the middle, a track never stored
  t.lastPatternByte(70);
  t.trackCountField(500);
  t.sampleCountByte(40);
  t.channelsByte(1);
  t.rowsPerTrackByte(32);
  t.commentLengthField(7);
  t.poke(3, 0x99);
  std::vector<uint8_t> b = t.bytes();
  const MtmBuilder::Layout l = t.layout();
  // layout() reports the tracks really stored, not the 500 written into the header, so its offsets
  // still locate the data when the fields disagree.
  EXPECT_EQ(l.tracks, 1);
  EXPECT_EQ(b[3], 0x99);
  EXPECT_EQ(le16(b, 24), 500);
  EXPECT_EQ(b[26], 70);
  EXPECT_EQ(le16(b, 28), 7);
  EXPECT_EQ(b[30], 40);
  EXPECT_EQ(b[32], 32);
  EXPECT_EQ(b[33], 1);
  EXPECT_EQ(b[l.trackOffset], 3 << 2);
  EXPECT_EQ(le16(b, l.sequenceOffset), 1);
  EXPECT_EQ(le16(b, l.sequenceOffset + 2), 0);
  EXPECT_EQ(le16(b, l.sequenceOffset + 4), 9);
}

}  // namespace
