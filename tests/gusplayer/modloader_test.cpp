// The MOD loader: signatures, pattern count and conversion, instruments, card placement,
// and files that are broken in each of the ways a loader meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tests/support/player_rig.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {
namespace {

// Values wrap past 127: counting(200, 10) reaches -128 at index 118. The different start values
// let a test tell one sample's bytes from another's.
std::vector<int8_t> counting(size_t n, int from = 0) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = int8_t(from + int(i));
  return d;
}

// Finds a converted cell in the machine's memory: patterns, rows and channels lie one after the
// other, three bytes a cell. With 4 channels a row takes 12 bytes and a pattern 768, so pattern 2,
// row 5, channel 3 is at 1536 + 60 + 9 = 1605. The linear address keeps this right for storage
// larger than one 64 KB segment.
NoteCell cellAt(PlayerRig& rig, uint32_t pattern, uint32_t row, uint32_t channel) {
  const LoadedSong& s = rig.state().song;
  const uint32_t at = pc::linearAddress(s.patternStorage, 0) + pattern * s.patternSize +
                      row * s.rowStride + 3 * channel;
  return NoteCell::fromBytes(rig.machine().ram() + at);
}

// DOS keeps a control block in the paragraph just before each allocated block, and the word at its
// offset 3 is the block's size in paragraphs.
uint16_t blockParagraphs(PlayerRig& rig, uint16_t segment) {
  return rig.machine().peek16(pc::linearAddress(uint16_t(segment - 1), 3));
}

TEST(ModLoader, SignaturesGiveTheChannelCount) {
  struct Case {
    const char* signature;
    int channels;  // 0: the load fails
  };
  const std::vector<Case> cases = {{"M.K.", 4}, {"FLT4", 4},  {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8},
                                   {"FLT8", 8}, {"16CH", 16}, {"32CH", 0}, {"m.k.", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    modwriter::ModBuilder b(c.signature, 32);
    b.sample(1, {.data = counting(64)});
    b.order({0});
    b.cell(0, 1, 0, "C-2 01 C20");
    PlayerRig rig;
    // The comma operator runs playerInit first, so the free memory is measured after it and before
    // the load.
    const uint32_t freeBefore = (rig.player().playerInit(), rig.freeParagraphs());
    const bool failed = rig.load(b.bytes());
    EXPECT_EQ(failed, c.channels == 0);
    // The file must be closed on both outcomes, which is why this stands before the branch for the
    // failing signatures.
    EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
    if (c.channels == 0) {
      EXPECT_EQ(rig.freeParagraphs(), freeBefore);
      continue;
    }
    const LoadedSong& s = rig.state().song;
    EXPECT_EQ(s.channelCount, c.channels);
    EXPECT_EQ(s.rowStride, 3 * c.channels);
    // Four channels give 768 bytes a pattern and sixteen give 3072.
    EXPECT_EQ(s.patternSize, 64 * 3 * c.channels);
    // Every signature, FLT8 too, has 64 rows of channelCount cells.
    const NoteCell cell = cellAt(rig, 0, 1, 0);
    EXPECT_EQ(cell.note, 18);
    EXPECT_EQ(cell.instrument, 1);
    EXPECT_EQ(cell.effect, 0xC);
    EXPECT_EQ(cell.param, 0x20);
    // The song is left one step before its beginning: the order position one below 0 in 16 bits,
    // the row offset at the end of a pattern and one tick left to count. The first timer tick can
    // then move on to position 0, row 0 by the ordinary path.
    EXPECT_EQ(s.orderPosition, 0xFFFF);
    EXPECT_EQ(s.rowOffset, s.patternSize);
    EXPECT_EQ(s.tickCounter, 1);
    EXPECT_EQ(s.speed, 6);
  }
}

// A file the player does not play is refused with what its header says it is; files that say
// nothing of the kind keep the loader's own reason.
TEST(ModLoader, OtherFormatsAreNamedByTheirHeaders) {
  // Pads with zeros up to size but does not cut a longer text, so a size of 0 keeps the text as it
  // is.
  auto bytesOf = [](std::string_view text, size_t size) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(std::max(size, b.size()), 0);
    return b;
  };
  // Builds a song that is sound apart from its signature, so the signature alone decides the
  // reason given.
  auto mod = [](std::string_view signature) {
    modwriter::ModBuilder b(signature);
    b.sample(1, {.data = counting(64)});
    b.order({0, 1});
    return b.bytes();
  };
  std::vector<uint8_t> s3m = bytesOf("a song", 600);
  std::memcpy(&s3m[44], "SCRM", 4);
  // 669: a message, 3 samples, 2 patterns, orders 0 and 1, tempo 4, breaks at row 63.
  std::vector<uint8_t> six69 = bytesOf("ifa message", 700);
  six69[110] = 3;
  six69[111] = 2;
  // Three lists of 128 bytes follow one another, for orders at 113, tempos at 241 and breaks at
  // 369. An order of 0xFF marks an unused entry.
  for (int i = 0; i < 128; ++i) {
    six69[113 + i] = i < 2 ? uint8_t(i) : 0xFF;
    six69[241 + i] = 4;
    six69[369 + i] = 63;
  }
  // The same with a tempo no 669 has, and a 15-sample layout without a sample: no marks.
  std::vector<uint8_t> bad669 = six69;
  // Entry 5 lies beyond the two orders in use, so the case also shows that the tempos of unused
  // entries are checked.
  bad669[241 + 5] = 200;
  std::vector<uint8_t> noSamples = bytesOf("", 1200);
  // Offset 470 is 20 bytes of title plus 15 sample headers of 30 bytes, where a 15-sample file has
  // its song length. The length is plausible here, but no header declares a sample.
  noSamples[470] = 1;
  // The text starts with the same "if" as the 669 file above, so two matching letters must not be
  // enough to name the format. At 1200 bytes or more it is also longer than a whole MOD header.
  std::string prose;
  while (prose.size() < 1200) prose += "if this were a module it would say so somewhere. ";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"XM", bytesOf("Extended Module: area1\x1a", 400),
       "an XM module (FastTracker 2), which this player does not play"},
      {"IT", bytesOf("IMPMa song", 400),
       "an IT module (Impulse Tracker), which this player does not play"},
      {"S3M", s3m, "an S3M module (Scream Tracker 3), which this player does not play"},
      {"669", six69, "a 669 module (Composer 669), which this player does not play"},
      {"15 samples", mod(modwriter::ModBuilder::kNoSignature),
       "a 15-sample Soundtracker MOD, which this player does not play"},
      {"M!K!", mod("M!K!"),
       "a ProTracker MOD of more than 64 patterns (signed M!K!), which this player does not "
       "take"},
      {"4CHN", mod("4CHN"), "a FastTracker MOD signed 4CHN, which this player does not take"},
      {"CD81", mod("CD81"), "an 8-channel Falcon MOD (CD81), which this player does not take"},
      {"FEST", mod("FEST"), "a His Master's Noise MOD (FEST), which this player does not take"},
      {"12CH", mod("12CH"),
       "a FastTracker MOD of a channel count this player does not take (it takes 6CHN, 8CHN and "
       "16CH)"},
      {"m.k.", mod("m.k."),
       "a MOD with a signature this player does not take (it takes M.K., FLT4, 6CHN, 8CHN, OCTA, "
       "FLT8, 16CH)"},
      {"prose", bytesOf(prose, 0), "no MOD signature the player knows"},
      {"prose cut short", bytesOf("if only", 0), "no MOD signature the player knows"},
      {"zeros", bytesOf("", 2000), "no MOD signature the player knows"},
      {"669 with a tempo of 200", bad669, "no MOD signature the player knows"},
      {"15-sample layout without a sample", noSamples, "no MOD signature the player knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    ASSERT_TRUE(rig.load(c.bytes));
    // A string_view must not be built from a null pointer, so the test stops here if no reason was
    // set.
    ASSERT_NE(rig.state().loadFailure, nullptr);
    // Only the beginning is compared, so the message may go on after the reason.
    EXPECT_TRUE(std::string_view(rig.state().loadFailure).starts_with(c.reason))
        << rig.state().loadFailure;
  }
}

// The count is the highest order among entries 0 to songLength inclusive, plus one. With orders 0,
// 1, 4, 7 and length 2, entries 0 to 2 are read, the highest is 4 and the count is 5; with length
// 1 it is 2. The scan ends with the list's 128 entries: reading one more at length 128 would take
// the signature's first letter for a pattern number.
TEST(ModLoader, PatternCountComesFromThePlayedOrdersAndOneMore) {
  struct Case {
    const char* name;
    std::vector<int> orders;
    uint8_t songLength;
    int patterns;
    uint16_t songLengthAfter;
  };
  const std::vector<Case> cases = {
      {"song length 0 takes entry 0 alone", {2, 5}, 0, 3, 0},
      {"the entry after the song counts", {0, 1, 4, 7}, 2, 5, 2},
      {"entries further on do not", {0, 1, 4, 7}, 1, 2, 1},
      {"a length of 128 scans the whole list", {0, 1, 2}, 128, 3, 128},
      {"a length past 128 is taken as 128", {0, 3}, 200, 4, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::ModBuilder b("M.K.");
    b.sample(1, {.data = counting(100)});
    b.order(c.orders);
    b.songLengthByte(c.songLength);
    b.patternCount(8);  // the file holds more patterns than are counted
    PlayerRig rig;
    ASSERT_FALSE(rig.load(b.bytes()));
    const LoadedSong& s = rig.state().song;
    EXPECT_EQ(s.patternStorageBytes, uint32_t(c.patterns) * 64 * 4 * 3);
    // A 4-channel pattern is 768 bytes or 48 paragraphs, so the DOS block must fit the patterns
    // exactly, with nothing to round up.
    EXPECT_EQ(blockParagraphs(rig, s.patternStorage), c.patterns * 64 * 4 * 3 / 16);
    EXPECT_EQ(s.songLength, c.songLengthAfter);
  }
}

// A period becomes the first note whose own period is not above it, so values in between go to the
// higher note: 855 is just under 856 (note 6) and gives 7, the note of 808. Periods longer than
// 856 stay at 6, those shorter than 113 (note 41) give 42, and 0 means no note.
TEST(ModLoader, PeriodsBecomeNotes) {
  struct Case {
    uint16_t period;
    uint8_t note;
  };
  const std::vector<Case> cases = {{0, 0},    {856, 6},  {855, 7},  {1000, 6}, {4095, 6}, {428, 18},
                                   {420, 19}, {113, 41}, {112, 42}, {100, 42}, {808, 7}};
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = counting(16)});
  b.order({0});
  for (size_t i = 0; i < cases.size(); ++i) {
    modwriter::Cell cell;
    // The raw period goes into the file as it is, which allows values that belong to no note name.
    // Each case takes a row of its own.
    cell.rawPeriod = cases[i].period;
    b.cell(0, int(i), 0, cell);
  }
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cellAt(rig, 0, uint32_t(i), 0).note, cases[i].note) << cases[i].period;
  }
  EXPECT_EQ(findNote(855), 7);
}

// The instrument number is split over two bytes of a MOD cell, and its high half shares a byte
// with the top of the period. A number such as 0x35 must therefore be dropped to 0 without
// disturbing the note, while 31, the highest valid one, is kept. The builder's note 12 is the
// player's note 18.
TEST(ModLoader, InstrumentNumbersAboveThirtyOneLeaveTheNoteAlone) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = counting(16)});
  b.order({0});
  b.cell(0, 0, 0, modwriter::Cell{.note = 12, .instrument = 0x35, .effect = 0xA, .param = 1});
  b.cell(0, 1, 0, modwriter::Cell{.note = 12, .instrument = 31, .effect = 0, .param = 0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  const NoteCell high = cellAt(rig, 0, 0, 0);
  EXPECT_EQ(high.note, 18);
  EXPECT_EQ(high.instrument, 0);
  EXPECT_EQ(high.effect, 0xA);
  EXPECT_EQ(cellAt(rig, 0, 1, 0).instrument, 31);
}

TEST(ModLoader, SampleHeadersBecomeInstruments) {
  modwriter::ModBuilder b("M.K.");
  // 1: loop start 0, loop length 2: one-shot. 2: loop length 4: looped. 3: empty.
  // 4: looped with data after its loop end. 5: one-shot after it. 6: volume 70, finetune -3.
  b.sample(1, {.data = counting(100), .volume = 40, .loopStart = 0, .loopLength = 2});
  b.sample(2, {.data = counting(50), .volume = 64, .loopStart = 0, .loopLength = 4});
  b.sample(4, {.data = counting(200, 10), .volume = 10, .loopStart = 20, .loopLength = 80});
  b.sample(5, {.data = counting(30, 100), .volume = 0});
  b.sample(6, {.data = counting(10), .finetune = -3, .rawVolumeByte = 70});
  b.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  const auto& in = rig.state().song.instruments;
  struct Expect {
    uint32_t start, loopStart, end;
    uint8_t startControl, stopControl, volume;
    int8_t finetune;
  };
  // Each sample starts where the one before it ended. Sample 2 has 50 bytes but takes only the 4
  // up to its loop end, so sample 4 starts at 104, loops from 104 + 20 and ends at 104 + 20 + 80 =
  // 204. The empty sample 3 takes no room and gets the stop bits as its start control. The volume
  // byte 70 of sample 6 is held to 64.
  const std::vector<Expect> expected = {
      {0, 0, 100, 0x00, 0x03, 40, 0},    {100, 100, 104, 0x08, 0x0B, 64, 0},
      {0, 0, 0, 0x03, 0x00, 0, 0},       {104, 124, 204, 0x08, 0x0B, 10, 0},
      {204, 204, 234, 0x00, 0x03, 0, 0}, {234, 234, 244, 0x00, 0x03, 64, -3},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(in[i].startAddress, expected[i].start);
    EXPECT_EQ(in[i].loopStartAddress, expected[i].loopStart);
    EXPECT_EQ(in[i].endAddress, expected[i].end);
    EXPECT_EQ(in[i].startControl, expected[i].startControl);
    EXPECT_EQ(in[i].stopControl, expected[i].stopControl);
    EXPECT_EQ(in[i].defaultVolume, expected[i].volume);
    EXPECT_EQ(in[i].finetune, expected[i].finetune);
  }
  // The bytes reach the card unchanged, each sample where its record says, the looped one
  // only up to its loop end while the file stays in step.
  const std::vector<uint8_t> card = rig.cardMemory(0, 244);
  // An ASSERT inside the lambda leaves only the lambda, so the samples after a mismatch are still
  // compared.
  auto expectBytes = [&](uint32_t at, const std::vector<int8_t>& data, size_t n) {
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(int8_t(card[at + i]), data[i]) << at + i;
  };
  expectBytes(0, counting(100), 100);
  expectBytes(100, counting(50), 4);
  // Right only if the 46 bytes of sample 2 after its loop end were read past in the file.
  expectBytes(104, counting(200, 10), 100);
  expectBytes(204, counting(30, 100), 30);
  expectBytes(234, counting(10), 10);
}

// Loop points are given in words and used in bytes: start 10 and length 100 mean 20 to 220, and
// the end is pulled back to 100. Where no usable loop remains, the sample becomes a one-shot with
// its loop start at its own start.
TEST(ModLoader, LoopPointsPastTheSampleEndArePulledBack) {
  struct Case {
    const char* name;
    uint16_t loopStartWords, loopLengthWords;
    uint32_t loopStart, end;
    uint8_t startControl;
  };
  // The sample has 100 bytes (50 words) and lies at card address 0.
  const std::vector<Case> cases = {
      {"loop end past the end", 10, 100, 20, 100, 0x08},
      {"loop start past the end: one-shot", 60, 10, 0, 100, 0x00},
      {"empty loop at a non-zero start: one-shot", 10, 0, 0, 100, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modwriter::ModBuilder b("M.K.");
    b.sample(1, {.data = counting(100),
                 .rawLoopStartWords = c.loopStartWords,
                 .rawLoopLengthWords = c.loopLengthWords});
    b.sample(2, {.data = counting(8)});
    b.order({0});
    PlayerRig rig;
    ASSERT_FALSE(rig.load(b.bytes()));
    const Instrument& r = rig.state().song.instruments[0];
    EXPECT_EQ(r.loopStartAddress, c.loopStart);
    EXPECT_EQ(r.endAddress, c.end);
    EXPECT_EQ(r.startControl, c.startControl);
    // The next sample must follow directly, whatever the loop values in the header claimed.
    EXPECT_EQ(rig.state().song.instruments[1].startAddress, c.end);
  }
}

TEST(ModLoader, SamplesOfSixtyFourKilobytesAndMoreArriveWhole) {
  std::vector<int8_t> big(70000);
  // i * 13 alone repeats every 256 bytes, so data displaced by 64 KB would look right. Adding i >>
  // 16 makes each byte from 65536 on differ by one from the byte 64 KB before it.
  for (size_t i = 0; i < big.size(); ++i) big[i] = int8_t(i * 13 + (i >> 16));
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = big});
  b.sample(2, {.data = counting(16, 5)});
  b.order({0});
  PlayerRig rig;
  ASSERT_FALSE(rig.load(b.bytes()));
  const auto& in = rig.state().song.instruments;
  EXPECT_EQ(in[0].endAddress, 70000u);
  EXPECT_EQ(in[1].startAddress, 70000u);
  // Starts six bytes before the 64 KB boundary, so the crossing itself is compared, and ends with
  // the 16 bytes of the second sample.
  const std::vector<uint8_t> card = rig.cardMemory(65530, 70016 - 65530);
  for (uint32_t a = 65530; a < 70000; ++a) ASSERT_EQ(int8_t(card[a - 65530]), big[a]) << a;
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(int8_t(card[70000 - 65530 + i]), int8_t(5 + i));
}

TEST(ModLoader, SamplesBeyondCardMemoryStaySilent) {
  // A 256 KB card: samples of 100 KB, 100 KB, 100 KB (does not fit) and 1 KB (fits).
  modwriter::ModBuilder b("M.K.");
  for (int n = 1; n <= 3; ++n) b.sample(n, {.data = std::vector<int8_t>(102400, int8_t(n))});
  b.sample(4, {.data = std::vector<int8_t>(1024, 4)});
  b.order({0});
  // 256 KB is 262144 bytes. Two samples fill 204800, the third would reach 307200 and is left out,
  // and the fourth ends at 205824 and fits in its place.
  PlayerRig rig(256);
  ASSERT_FALSE(rig.load(b.bytes()));
  const auto& in = rig.state().song.instruments;
  EXPECT_EQ(in[1].endAddress, 204800u);
  EXPECT_EQ(in[2].startControl, 0x03);  // silent, takes no card memory
  EXPECT_EQ(in[2].endAddress, 0u);
  EXPECT_EQ(in[3].startAddress, 204800u);
  EXPECT_EQ(rig.cardMemory(204800, 1)[0], 4);  // the file stayed in step
}

// A header takes 1084 bytes and each 4-channel pattern 64 * 4 * 4 = 1024, so with two patterns the
// samples begin at 1084 + 2048. A file cut before that point fails; one cut at it or later still
// loads, since only sample data is missing.
TEST(ModLoader, BrokenFilesFailWithoutLeaks) {
  modwriter::ModBuilder good("M.K.");
  good.sample(1, {.data = counting(1000)});
  good.order({0, 1});
  const std::vector<uint8_t> bytes = good.bytes();
  struct Case {
    const char* name;
    size_t keep;  // bytes of the file kept
    bool fails;
  };
  const std::vector<Case> cases = {
      {"empty file", 0, true},
      {"inside the header", 600, true},
      {"header only", 1084, true},
      {"inside the pattern data", 1084 + 1024 + 7, true},
      {"patterns whole, samples missing", 1084 + 2048, false},
      {"inside the sample data", 1084 + 2048 + 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    rig.player().playerInit();
    const uint32_t freeBefore = rig.freeParagraphs();
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.keep);
    EXPECT_EQ(rig.load(cut), c.fails);
    EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
    if (c.fails) {
      // A failed load has to give back its memory by itself, before any call of playerFree.
      EXPECT_EQ(rig.freeParagraphs(), freeBefore);
    }
    // Called after failed loads as well, where nothing is held any more: it must not free a block
    // twice.
    rig.player().playerFree();
    EXPECT_EQ(rig.freeParagraphs(), freeBefore);
    // The next load of a whole file works and gets all the memory back.
    EXPECT_FALSE(rig.load(bytes));
    rig.player().playerFree();
    EXPECT_EQ(rig.freeParagraphs(), freeBefore);
  }
}

TEST(ModLoader, MissingSampleBytesArriveAsSilence) {
  modwriter::ModBuilder b("M.K.");
  b.sample(1, {.data = std::vector<int8_t>(100, 0x55)});
  b.sample(2, {.data = std::vector<int8_t>(100, 0x66)});
  b.order({0});
  std::vector<uint8_t> bytes = b.bytes();
  // First load fills the transfer buffer with something else; the second is cut short.
  PlayerRig rig;
  ASSERT_FALSE(rig.load(bytes));
  rig.player().playerFree();
  // The file held 200 sample bytes and keeps 50, so half of sample 1 and all of sample 2 are
  // missing. The card still has the first load's values at these addresses, so the zeros must
  // really be written.
  bytes.resize(bytes.size() - 150);
  ASSERT_FALSE(rig.load(bytes));
  const std::vector<uint8_t> card = rig.cardMemory(0, 200);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(card[i], 0x55);
  for (int i = 50; i < 200; ++i) EXPECT_EQ(card[i], 0x00) << i;
}

// The song's patterns (MOD) or tracks (MTM) take DOS memory by what the header declares:
// more than there is fails the load and leaves every paragraph free.
TEST(Loaders, SongStorageTooLargeForMemoryFailsAndTakesNothing) {
  auto mod = [](const char* signature, uint8_t highestPattern) {
    modwriter::ModBuilder b(signature);
    b.order({0});
    // The count follows the highest order, so this one byte makes a small file declare up to 256
    // patterns. At 16 channels that is 256 * 3072 = 786432 bytes, more than the 640 KB of
    // conventional memory.
    b.orderEntry(0, highestPattern);
    b.patternCount(1);
    return b.bytes();
  };
  auto mtm = [](uint16_t tracks) {
    modwriter::MtmBuilder t(1);
    t.order({0});
    t.trackCountField(tracks);
    return t.bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"MOD of 16 channels and 256 patterns: not even a DOS request", mod("16CH", 255)},
      {"MOD of 8 channels and 200 patterns: more than is free", mod("8CHN", 200)},
      {"MTM of 60000 tracks", mtm(60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRig rig;
    rig.player().playerInit();
    const uint32_t freeBefore = rig.freeParagraphs();
    EXPECT_TRUE(rig.load(c.bytes));
    EXPECT_EQ(rig.freeParagraphs(), freeBefore);
  }
}

TEST(ModLoader, OpenFailures) {
  PlayerRig rig;
  rig.player().playerInit();
  EXPECT_TRUE(rig.player().playerLoad(rig.pathOf("missing.mod")));
  modwriter::ModBuilder b("M.K.");
  b.order({0});
  rig.writeFile("readonly.mod", b.bytes());
  rig.writeFile("fine.mod", b.bytes());
  const std::string dir = rig.machine().dos().currentDirectory();
  chmod((dir + "/readonly.mod").c_str(), 0444);
  // Opened for reading and writing, as the player asks, a read-only file fails.
  EXPECT_TRUE(rig.player().playerLoad(rig.pathOf("readonly.mod")));
  // The file was written in lower case, so this also shows that names are found whatever their
  // case, and that a song without samples loads.
  EXPECT_FALSE(rig.player().playerLoad(rig.pathOf("FINE.MOD")));
  // Covers all three attempts: neither the two failures nor the success may leave a handle open.
  EXPECT_EQ(rig.machine().dos().openFileCount(), 0);
}

}  // namespace
}  // namespace tarv::testing
