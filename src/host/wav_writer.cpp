#include "host/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

WavWriter::~WavWriter() { close(); }

std::string WavWriter::open(const std::string& path, int rate) {
  close();
  // An existing file is written over in place and cut to its new length at the close,
  // not emptied first: ext4 writes a file out to disk when it is closed after being emptied
  // and written again, and that wait would be a good part of a fast headless run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat info {};
  regularFile_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const std::string problem = path + ": " + std::strerror(errno);
    ::close(fd);
    return problem;
  }
  // A fast headless run writes some megabytes a second: in large pieces, few system calls.
  // The buffer is given, as a buffer of the library's own choosing has the file's block size.
  buffer_.resize(size_t(1) << 20);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  path_ = path;
  rate_ = rate;
  samples_ = 0;
  failed_ = false;
  writeHeader();
  return "";
}

void WavWriter::writeHeader() {
  constexpr uint32_t kChannels = 2, kBytesPerSample = 2;
  // A RIFF size field holds 32 bits; a longer recording keeps the largest size it can.
  const uint64_t dataBytes = std::min<uint64_t>(samples_ * kBytesPerSample, 0xFFFFFFFFu - 36);
  std::vector<uint8_t> h;
  putTag(h, "RIFF");
  put32(h, uint32_t(36 + dataBytes));
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, kChannels);
  put32(h, uint32_t(rate_));
  put32(h, uint32_t(rate_) * kChannels * kBytesPerSample);
  put16(h, kChannels * kBytesPerSample);
  put16(h, 16);
  putTag(h, "data");
  put32(h, uint32_t(dataBytes));
  std::fseek(file_, 0, SEEK_SET);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
  // Past the samples written so far: an older file written over may go on beyond them.
  ::fseeko(file_, off_t(h.size() + samples_ * kBytesPerSample), SEEK_SET);
}

void WavWriter::write(std::span<const int16_t> samples) {
  if (!file_ || samples.empty()) return;
  // WAV samples are little-endian, as the machine's own are on most hosts.
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(samples.data(), 2, samples.size(), file_) != samples.size()) failed_ = true;
  } else {
    bytes_.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      bytes_[i * 2] = uint8_t(uint16_t(samples[i]));
      bytes_[i * 2 + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) failed_ = true;
  }
  samples_ += samples.size();
}

std::string WavWriter::close() {
  if (!file_) return "";
  writeHeader();
  bool cutFailed = false;
  if (regularFile_) {
    // Everything written stays, a recording beyond the header's reach included.
    cutFailed = std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), ::ftello(file_)) != 0;
  }
  const bool closeFailed = std::fclose(file_) != 0 || cutFailed;
  file_ = nullptr;
  if (failed_ || closeFailed) return path_ + ": cannot write the recording";
  return "";
}

}  // namespace host
