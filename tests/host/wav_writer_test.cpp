#include "host/common/wav_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include "tests/support/files.h"

namespace host {
namespace {

using tarv::testing::readFile;

// A recording made where a longer file was is that recording alone: the file is written over
// in place, so what lay beyond the new end must go.
TEST(WavWriter, ARecordingOverALongerFileKeepsNoneOfIt) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("wav-writer-" + std::to_string(getpid()) + ".wav");
  std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
  WavWriter wav;
  ASSERT_EQ(wav.open(file.string()), "");
  const int16_t samples[] = {1, -1, 0x1234, -0x1234};
  wav.write(samples);
  ASSERT_EQ(wav.close(), "");
  const std::string bytes = readFile(file);
  std::filesystem::remove(file);
  ASSERT_EQ(bytes.size(), 44u + sizeof samples);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(uint8_t(bytes[40]), sizeof samples);
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xff\xff\x34\x12\xcc\xed", 8));
}

// A recording of many blocks, handed over in pieces of every size: the file holds every
// sample once, in order.
TEST(WavWriter, ALongRecordingKeepsItsSamplesInOrder) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("wav-long-" + std::to_string(getpid()) + ".wav");
  WavWriter wav;
  ASSERT_EQ(wav.open(file.string()), "");
  std::vector<int16_t> piece;
  uint32_t next = 0;
  for (size_t size = 2; next < 1'500'000; size = size * 7 % 9001 + 2) {
    piece.resize(size);
    for (int16_t& sample : piece) sample = int16_t(next++);
    wav.write(piece);
  }
  ASSERT_EQ(wav.close(), "");
  const std::string bytes = readFile(file);
  std::filesystem::remove(file);
  ASSERT_EQ(bytes.size(), 44 + size_t(next) * 2);
  for (uint32_t i = 0; i < next; ++i) {
    const auto sample = uint16_t(uint8_t(bytes[44 + i * 2]) | uint8_t(bytes[45 + i * 2]) << 8);
    ASSERT_EQ(sample, uint16_t(i)) << "sample " << i;
  }
}

// A pipe cannot be rewound: the recording goes through it once, a header with sizes left at
// zero and then the samples, with no second header after them.
TEST(WavWriter, ARecordingIntoAPipeIsOneHeaderAndTheSamples) {
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("wav-fifo-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto received = std::async(std::launch::async, [&] { return readFile(fifo); });
  WavWriter wav;
  ASSERT_EQ(wav.open(fifo.string()), "");
  const int16_t samples[] = {1, -1, 0x1234, -0x1234};
  wav.write(samples);
  ASSERT_EQ(wav.close(), "");
  const std::string bytes = received.get();
  std::filesystem::remove(fifo);
  ASSERT_EQ(bytes.size(), 44u + sizeof samples);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xff\xff\x34\x12\xcc\xed", 8));
}

uint64_t le(const std::string& bytes, size_t at, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

// The header's sizes for recordings short and long: a plain RIFF header while the sizes fit
// 32 bits (with a JUNK chunk where room for a ds64 was asked for), RF64 with the whole sizes
// in its ds64 once they do not. 22,500 s at 48 kHz are 4.32 GB.
TEST(WavWriter, TheHeaderCountsShortAndLongRecordings) {
  struct Case {
    uint64_t samples;
    bool room;
    const char* riff;
    uint64_t riffSize;  // as the 32-bit field holds it
    const char* chunk;  // after WAVE
    uint64_t dataSize;  // the data chunk's 32-bit size
  };
  const uint64_t big = 22'500ull * 48000 * 2;
  const Case cases[] = {
      {4, false, "RIFF", 36 + 8, "fmt ", 8},
      {4, true, "RIFF", 72 + 8, "JUNK", 8},
      {WavWriter::kMostPlainSamples, false, "RIFF", 36 + WavWriter::kMostPlainSamples * 2, "fmt ",
       WavWriter::kMostPlainSamples * 2},
      {big, true, "RF64", 0xFFFFFFFF, "ds64", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::vector<uint8_t> h = WavWriter::header(c.samples, 48000, c.room);
    const std::string bytes(h.begin(), h.end());
    ASSERT_EQ(bytes.size(), c.room ? 80u : 44u);
    EXPECT_EQ(bytes.substr(0, 4), c.riff);
    EXPECT_EQ(le(bytes, 4, 4), c.riffSize);
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(12, 4), c.chunk);
    EXPECT_EQ(bytes.substr(bytes.size() - 44 + 12, 4), "fmt ");
    EXPECT_EQ(le(bytes, bytes.size() - 44 + 24, 4), 48000u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "data");
    EXPECT_EQ(le(bytes, bytes.size() - 4, 4), c.dataSize);
    if (std::string(c.chunk) == "ds64") {
      EXPECT_EQ(le(bytes, 16, 4), 28u);
      EXPECT_EQ(le(bytes, 20, 8), 72 + big * 2);  // the RIFF size
      EXPECT_EQ(le(bytes, 28, 8), big * 2);       // the data size
      EXPECT_EQ(le(bytes, 36, 8), big / 2);       // frames
    }
  }
}

// Long recordings, their samples before the last few a hole in the file: one that may pass
// 4 GB becomes RF64 when it does, one that may not stops at the plain header's limit and its
// close says so, its file a whole WAV of what fits.
TEST(WavWriter, ARecordingPastFourGigabytesIsRf64OrStopsAtTheLimit) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("wav-large-" + std::to_string(getpid()) + ".wav");
  const int16_t samples[] = {1, -1, 0x1234, -0x1234};
  struct Case {
    uint64_t mostSamples;
    uint64_t skipped;
    size_t kept;  // of the four written
    const char* riff;
  };
  const uint64_t past = uint64_t(1) << 31;  // 4 GiB of data
  const Case cases[] = {
      {past + 4, past, 4, "RF64"},
      {0, WavWriter::kMostPlainSamples - 2, 2, "RIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.riff);
    WavWriter wav;
    ASSERT_EQ(wav.open(file.string(), 48000, c.mostSamples), "");
    wav.skipForTest(c.skipped);
    wav.write(samples);
    EXPECT_EQ(wav.full(), c.kept < 4);
    const std::string closed = wav.close();
    if (c.kept < 4) {
      EXPECT_NE(closed.find("stopped at the 4 GB a WAV file's header can count (22369 s kept)"),
                std::string::npos)
          << closed;
    } else {
      EXPECT_EQ(closed, "");
    }
    const size_t headerSize = c.mostSamples ? 80 : 44;
    const uint64_t data = (c.skipped + c.kept) * 2;
    EXPECT_EQ(std::filesystem::file_size(file), headerSize + data);
    std::ifstream in(file, std::ios::binary);
    std::string head(headerSize, '\0'), tail(8, '\0');
    in.read(head.data(), std::streamsize(headerSize));
    in.seekg(std::streamoff(headerSize + data - c.kept * 2));
    in.read(tail.data(), std::streamsize(c.kept * 2));
    tail.resize(c.kept * 2);
    std::filesystem::remove(file);
    const std::vector<uint8_t> expected =
        WavWriter::header(c.skipped + c.kept, 48000, c.mostSamples != 0);
    EXPECT_EQ(head, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(head.substr(0, 4), c.riff);
    EXPECT_EQ(tail, std::string("\x01\x00\xff\xff\x34\x12\xcc\xed", 8).substr(0, c.kept * 2));
  }
}

}  // namespace
}  // namespace host
