#include "host/common/wav_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

namespace host {
namespace {

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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
  const std::string bytes = readAll(file);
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
  const std::string bytes = readAll(file);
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
  auto received = std::async(std::launch::async, [&] { return readAll(fifo); });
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

}  // namespace
}  // namespace host
