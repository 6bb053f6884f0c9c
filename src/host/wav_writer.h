// Records 16-bit stereo frames into a RIFF WAVE file; the sizes in the header are filled in
// when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Returns an empty string on success, otherwise what went wrong.
  std::string open(const std::string& path, int rate = 48000);
  // Interleaved left/right samples.
  void write(std::span<const int16_t> samples);
  std::string close();
  bool isOpen() const { return file_ != nullptr; }
  uint64_t framesWritten() const { return samples_ / 2; }

 private:
  void writeHeader();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<char> buffer_;    // the file's buffer, until it is closed
  bool regularFile_ = false;    // not a pipe or a device: its length can be set
  std::vector<uint8_t> bytes_;  // on a big-endian host, the samples as the file holds them
  int rate_ = 48000;
  uint64_t samples_ = 0;
  bool failed_ = false;
};

}  // namespace host
