#include "tools/lzw/lzw_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resources/lzw.h"
#include "tests/support/bit_packer.h"

namespace tarv {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

struct RoundTrip {
  std::vector<uint8_t> decoded;
  LzwStatus status;
  uint16_t lastCode;
  int widestCode;
};

RoundTrip roundTrip(const std::vector<uint8_t>& data, LzwParse parse = LzwParse::flexible) {
  const std::vector<uint8_t> stream = lzwEncode(data, parse);
  auto work = std::make_unique<LzwWorkArea>();
  std::vector<uint8_t> out(data.size());
  const LzwOutcome outcome = lzwDecode(*work, stream, out);
  out.resize(outcome.written);
  return {out, outcome.status, work->lastCode, work->codeWidth};
}

TEST(LzwWriterTest, WritesTheHandMadeStreamsBitForBit) {
  // Both parses agree where no string has a shorter alternative.
  EXPECT_EQ(lzwEncode(bytesOf("abc"), LzwParse::greedy),
            (std::vector<uint8_t>{0x03, 0x00, 0x30, 0x98, 0x8C, 0x60}));
  EXPECT_EQ(lzwEncode(bytesOf("aaaa")), (std::vector<uint8_t>{0x04, 0x00, 0x30, 0xC0, 0x0C, 0x20}));

  // 257 single bytes take the dictionary to 510 and then 512 while the width is 9; the
  // string "\xFF\x00" is then 512, sent after the escape.
  std::vector<uint8_t> data;
  for (int i = 0; i <= 256; ++i) data.push_back(static_cast<uint8_t>(i & 0xFF));
  data.push_back(0xFF);
  data.push_back(0x00);
  testing::BitPacker expected(static_cast<uint16_t>(data.size()));
  for (int i = 0; i <= 256; ++i) expected.put(static_cast<uint32_t>(i & 0xFF), 9);
  expected.put(511, 9).put(512, 10);
  EXPECT_EQ(lzwEncode(data), expected.bytes());
}

std::vector<uint8_t> randomBytes(std::size_t size, int alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random() % static_cast<unsigned>(alphabet));
  return data;
}

// Words of a small vocabulary: strings grow long, as in real text.
std::vector<uint8_t> wordySample(std::size_t size, unsigned seed) {
  static const char* words[] = {"the ",  "planar ", "palette ",  "retrace ",
                                "code ", "width ",  "escape ",   "of ",
                                "and ",  "VGA ",    "map mask ", "\xC4\xC4\xC4"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += words[random() % std::size(words)];
  text.resize(size);
  return bytesOf(text);
}

TEST(LzwWriterTest, RoundTripsThroughTheReadersDecoder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int widest;       // the width the stream must reach
    bool fillsTable;  // whether it must fill the dictionary
  };
  const Case cases[] = {
      {"one byte", {0x42}, 9, false},
      {"all byte values",
       [] {
         std::vector<uint8_t> d;
         for (int i = 0; i < 256; ++i) d.push_back(static_cast<uint8_t>(i));
         return d;
       }(),
       9, false},
      {"one byte repeated to the limit", std::vector<uint8_t>(65535, 'z'), 10, false},
      {"two letters", randomBytes(65535, 2, 1), 12, true},
      {"three letters", randomBytes(50000, 3, 2), 12, true},
      {"sixteen values", randomBytes(30000, 16, 3), 12, true},
      {"random bytes to the limit", randomBytes(65535, 256, 4), 12, true},
      {"short random bytes", randomBytes(700, 256, 5), 10, false},
      {"words", wordySample(65535, 6), 12, true},
  };
  for (const Case& c : cases) {
    for (LzwParse parse : {LzwParse::greedy, LzwParse::flexible}) {
      SCOPED_TRACE(::testing::Message() << c.name << (parse == LzwParse::greedy ? " greedy" : ""));
      const RoundTrip r = roundTrip(c.data, parse);
      EXPECT_EQ(r.status, LzwStatus::complete);
      EXPECT_TRUE(r.decoded == c.data);
      EXPECT_EQ(r.widestCode, c.widest);
      EXPECT_EQ(r.lastCode >= kLzwMaxCode, c.fillsTable) << r.lastCode;
    }
  }
}

TEST(LzwWriterTest, RoundTripsManySmallRandomInputs) {
  // Small alphabets make the writer send codes that are still being assigned, at every
  // point of the dictionary, the widening boundaries included.
  for (unsigned seed = 0; seed < 200; ++seed) {
    const int alphabet = 1 + static_cast<int>(seed % 5);
    const std::size_t size = 1 + seed * 97 % 6000;
    const std::vector<uint8_t> data = randomBytes(size, alphabet, seed);
    for (LzwParse parse : {LzwParse::greedy, LzwParse::flexible}) {
      const RoundTrip r = roundTrip(data, parse);
      ASSERT_EQ(r.status, LzwStatus::complete) << seed;
      ASSERT_TRUE(r.decoded == data) << seed;
    }
  }
}

TEST(LzwWriterTest, SendsTheEntryBeingAssignedWhileTheWidthLagsBehind) {
  // A two-colour picture plane: its codes stay below 511 while the dictionary grows past
  // 2000, and its last string is the one the reader is still assigning, so that entry's
  // value, and whether 511 is skipped, depends on the escapes sent in front of it.
  std::vector<uint8_t> plane(58 * 481, 0x55);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 464; ++x) {
      uint8_t& byte = plane[static_cast<std::size_t>(y * 58 + x / 8)];
      if (x % 8 == 0) byte = 0;
      if ((x / 5 + y / 7) % 4 & 1) byte |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  const std::vector<uint8_t> data(plane.begin(), plane.begin() + 27843);
  for (LzwParse parse : {LzwParse::greedy, LzwParse::flexible}) {
    const RoundTrip r = roundTrip(data, parse);
    EXPECT_EQ(r.status, LzwStatus::complete);
    EXPECT_TRUE(r.decoded == data);
  }
}

TEST(LzwWriterTest, EmptyInputGivesAStreamOfLengthZero) {
  const std::vector<uint8_t> stream = lzwEncode({});
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0] | stream[1] << 8, 0);
  auto work = std::make_unique<LzwWorkArea>();
  std::vector<uint8_t> none;
  EXPECT_EQ(lzwDecode(*work, stream, none).written, 0u);
}

TEST(LzwWriterTest, RefusesMoreThanALengthFieldHolds) {
  EXPECT_THROW(lzwEncode(std::vector<uint8_t>(65536, 0)), std::length_error);
}

TEST(LzwWriterTest, RoundTripsTheIssuesArticles) {
  const std::filesystem::path dir = std::filesystem::path(TARV_CONTENT_DIR) / "articles";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no articles yet";
  std::vector<uint8_t> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  all.resize(std::min<std::size_t>(all.size(), kLzwLongestInput));
  const RoundTrip r = roundTrip(all);
  EXPECT_EQ(r.status, LzwStatus::complete);
  EXPECT_TRUE(r.decoded == all);
  if (all.size() == kLzwLongestInput) {
    EXPECT_EQ(r.widestCode, 12);
    EXPECT_GE(r.lastCode, kLzwMaxCode);
  }
}

}  // namespace
}  // namespace tarv
