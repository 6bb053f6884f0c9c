#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resources/lzw.h"
#include "tests/support/bit_packer.h"

namespace tarv {
namespace {

using testing::BitPacker;

struct Decoded {
  std::string text;
  LzwStatus status;
};

class LzwDecoderTest : public ::testing::Test {
 protected:
  Decoded decode(const std::vector<uint8_t>& stream, std::size_t room = 4096) {
    std::vector<uint8_t> dest(room, 0xEE);
    const LzwOutcome outcome = lzwDecode(*work_, stream, dest);
    EXPECT_LE(outcome.written, room);
    // Nothing past what was written is touched.
    for (std::size_t i = outcome.written; i < room; ++i) EXPECT_EQ(dest[i], 0xEE) << i;
    return {std::string(dest.begin(), dest.begin() + outcome.written), outcome.status};
  }
  // The table is packed, so its fields are copied out rather than bound to references.
  struct Entry {
    int prefixCode;
    int finalByte;
  };
  Entry entry(int code) const {
    const LzwEntry& e = work_->dictionary[static_cast<std::size_t>(code)];
    return {e.prefixCode, e.finalByte};
  }
  std::unique_ptr<LzwWorkArea> work_ = std::make_unique<LzwWorkArea>();
};

TEST_F(LzwDecoderTest, DecodesTheTwoHandWrittenExamples) {
  Decoded abc = decode({0x03, 0x00, 0x30, 0x98, 0x8C, 0x60});
  EXPECT_EQ(abc.text, "abc");
  EXPECT_EQ(abc.status, LzwStatus::complete);
  EXPECT_EQ(work_->lastCode, 258);  // "ab", "bc" and the look-ahead's entry
  EXPECT_EQ(entry(256).prefixCode, 'a');
  EXPECT_EQ(entry(256).finalByte, 'b');
  EXPECT_EQ(entry(257).prefixCode, 'b');
  EXPECT_EQ(entry(257).finalByte, 'c');

  // 100h is sent while it is being assigned: it is "a" followed by its own first byte.
  Decoded aaaa = decode({0x04, 0x00, 0x30, 0xC0, 0x0C, 0x20});
  EXPECT_EQ(aaaa.text, "aaaa");
  EXPECT_EQ(aaaa.status, LzwStatus::complete);
  EXPECT_EQ(entry(256).prefixCode, 'a');
  EXPECT_EQ(entry(256).finalByte, 'a');
}

TEST_F(LzwDecoderTest, LengthZeroStillWritesTheFirstStringIfThereIsRoom) {
  const std::vector<uint8_t> stream = BitPacker(0).put({{'q', 9}}).bytes();
  EXPECT_EQ(decode(stream).text, "q");
  EXPECT_EQ(decode(stream).status, LzwStatus::overrun);
  EXPECT_EQ(decode(stream, 0).text, "");
}

TEST_F(LzwDecoderTest, EscapesWidenAndOnlyAllOnesOfTheCurrentWidthIsAnEscape) {
  // 511 at 9 bits widens; 511 read at 10 bits is a value; 1023 widens again.
  const std::vector<uint8_t> stream =
      BitPacker(0).put({{511, 9}, {511, 10}, {1023, 10}, {2047, 11}, {5, 12}}).bytes();
  lzwReset(*work_);
  work_->sourcePosition = 2;
  EXPECT_EQ(lzwReadCode(*work_, stream), 511);
  EXPECT_EQ(work_->codeWidth, 10);
  EXPECT_EQ(lzwReadCode(*work_, stream), 5);
  EXPECT_EQ(work_->codeWidth, 12);
  EXPECT_EQ(work_->sourcePosition, stream.size());
  EXPECT_EQ(work_->pendingCount, 4);  // 52 bits: seven bytes taken, four bits left over
}

TEST_F(LzwDecoderTest, AssignmentSkipsTheEscapeOfTheWidthInForce) {
  struct Case {
    int width;
    uint16_t lastBefore;
    uint16_t lastAfter;
    bool stored;
  };
  const Case cases[] = {
      {9, 300, 301, true},     {9, 510, 512, true},     {10, 510, 511, true},
      {10, 1022, 1024, true},  {11, 1022, 1023, true},  {11, 2046, 2048, true},
      {12, 4094, 4096, false}, {12, 4095, 4095, false}, {13, 4094, 4095, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " last " << c.lastBefore);
    lzwReset(*work_);
    work_->codeWidth = static_cast<uint8_t>(c.width);
    work_->lastCode = c.lastBefore;
    if (c.lastAfter <= kLzwMaxCode) work_->dictionary[c.lastAfter] = {0, 0};
    lzwAddEntry(*work_, 'x', 'y');
    EXPECT_EQ(work_->lastCode, c.lastAfter);
    if (c.stored) {
      EXPECT_EQ(entry(c.lastAfter).prefixCode, 'x');
      EXPECT_EQ(entry(c.lastAfter).finalByte, 'y');
    }
  }
}

// 257 single-byte codes assign 256..510 and then 512; 512 can only be sent after the
// escape, and 511 names nothing.
std::vector<uint8_t> pastFiveHundredEleven(uint16_t length, uint32_t lastValue) {
  BitPacker packer(length);
  for (int i = 0; i <= 256; ++i) packer.put(static_cast<uint32_t>(i & 0xFF), 9);
  return packer.put(511, 9).put(lastValue, 10).bytes();
}

std::string bytesUpTo256() {
  std::string s;
  for (int i = 0; i <= 256; ++i) s.push_back(static_cast<char>(i & 0xFF));
  return s;
}

TEST_F(LzwDecoderTest, TheEntryAfter510IsFiveHundredTwelveWhileTheWidthIsNine) {
  Decoded d = decode(pastFiveHundredEleven(259, 512));
  EXPECT_EQ(d.status, LzwStatus::complete);
  // 512 is the last two single bytes sent: 255 then 0.
  EXPECT_EQ(d.text, bytesUpTo256() + std::string("\xFF\x00", 2));

  Decoded skipped = decode(pastFiveHundredEleven(259, 511));
  EXPECT_EQ(skipped.status, LzwStatus::invalidCode);
  EXPECT_EQ(skipped.text, bytesUpTo256());
}

TEST_F(LzwDecoderTest, BytesAfterTheStreamNeverChangeItsOutput) {
  // Eight 9-bit codes end exactly on a byte boundary: the look-ahead lies wholly after it.
  BitPacker packer(8);
  for (char c : std::string("abcdefgh")) packer.put(static_cast<uint8_t>(c), 9);
  std::vector<uint8_t> stream = packer.bytes();
  ASSERT_EQ(stream.size(), 2u + 9u);
  for (const std::vector<uint8_t>& after :
       {std::vector<uint8_t>{}, {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0x12, 0x34, 0x56, 0x78}}) {
    std::vector<uint8_t> followed = stream;
    followed.insert(followed.end(), after.begin(), after.end());
    Decoded d = decode(followed);
    EXPECT_EQ(d.text, "abcdefgh");
    EXPECT_EQ(d.status, LzwStatus::complete);
  }
}

TEST_F(LzwDecoderTest, CallsAreIndependentOfEachOther) {
  const std::vector<uint8_t> abc = {0x03, 0x00, 0x30, 0x98, 0x8C, 0x60};
  const std::vector<uint8_t> wide = pastFiveHundredEleven(259, 512);
  // Names entry 300, which only `wide` ever assigns.
  const std::vector<uint8_t> stale = BitPacker(10).put({{'a', 9}, {'b', 9}, {300, 9}}).bytes();
  const Decoded first = decode(abc), staleFirst = decode(stale);
  decode(wide);
  EXPECT_EQ(decode(abc).text, first.text);
  const Decoded staleAgain = decode(stale);
  EXPECT_EQ(staleAgain.text, staleFirst.text);
  EXPECT_EQ(staleAgain.text, "ab");
  EXPECT_EQ(staleAgain.status, LzwStatus::invalidCode);
}

TEST_F(LzwDecoderTest, MalformedStreamsStopOrAreCutAndNeverOverflow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::size_t room;
    std::string text;
    LzwStatus status;
  };
  const Case cases[] = {
      {"first code names a dictionary entry", BitPacker(4).put({{256, 9}, {'a', 9}}).bytes(), 16,
       "", LzwStatus::invalidCode},
      {"code beyond the one being assigned",
       BitPacker(4).put({{'a', 9}, {'b', 9}, {258, 9}}).bytes(), 16, "ab", LzwStatus::invalidCode},
      {"code above the table at 13 bits",
       BitPacker(4)
           .put({{'a', 9}, {511, 9}, {1023, 10}, {2047, 11}, {4095, 12}, {5000, 13}})
           .bytes(),
       16, "a", LzwStatus::invalidCode},
      {"last string passes the length",
       {0x02, 0x00, 0x30, 0xC0, 0x0C, 0x20},
       16,
       "aaa",
       LzwStatus::overrun},
      {"last string passes the destination",
       {0x02, 0x00, 0x30, 0xC0, 0x0C, 0x20},
       2,
       "aa",
       LzwStatus::overrun},
      {"destination smaller than the length",
       {0x03, 0x00, 0x30, 0x98, 0x8C, 0x60},
       2,
       "ab",
       LzwStatus::overrun},
      {"nothing but escapes", std::vector<uint8_t>(64, 0xFF), 16, "", LzwStatus::invalidCode},
      {"empty storage", {}, 16, std::string(1, '\0'), LzwStatus::overrun},
      {"length beyond the stored codes reads zero codes",
       {0x06, 0x00, 0x30, 0x98, 0x8C, 0x60},
       16,
       std::string("abc\0\0\0", 6),
       LzwStatus::complete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.stream, c.room);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.status, c.status);
  }
}

}  // namespace
}  // namespace tarv
