#include "host/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace
}  // namespace host
