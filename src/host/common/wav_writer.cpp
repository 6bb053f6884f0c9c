#include "host/common/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/common/output_file.h"

namespace host {

namespace {
// A fast headless run writes some megabytes a second: in large pieces, few system calls, and
// blocks small enough to stay in the cache while they are filled and written.
constexpr size_t kBlockBytes = size_t(256) << 10;
// At most this many blocks wait for the writing thread or are filled, when it falls behind.
constexpr size_t kBlocks = 8;
constexpr uint32_t kChannels = 2, kBytesPerSample = 2;

// Little-endian fields at `at`, as RIFF stores them.
void put(std::span<uint8_t> out, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put64(std::span<uint8_t> out, size_t at, uint64_t v) {
  put(out, at, uint32_t(v), 4);
  put(out, at + 4, uint32_t(v >> 32), 4);
}

// Writes all of `bytes` at the file's position, or at `offset` when it is given: 0, or the
// system's error number.
int writeAll(int fd, std::span<const std::byte> bytes, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes = bytes.subspan(size_t(n));
    if (offset >= 0) offset += n;
  }
  return 0;
}
}  // namespace

WavWriter::~WavWriter() { close(); }

std::string WavWriter::open(const std::string& path, int rate, uint64_t mostSamples) {
  close();
  // Into a regular file or a pipe only: a directory, a device or a socket is refused before
  // it is opened, and once more if one took the name's place meanwhile.
  std::string why;
  if (outputKind(path, why) == OutputKind::refused) return path + ": " + why;
  // An existing file is written over in place and cut to its new length at the close,
  // not emptied first: ext4 writes a file out to disk when it is closed after being emptied
  // and written again, and that wait would be a good part of a fast headless run.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) return path + ": cannot be written: " + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
    return path + ": is not a regular file or a pipe, not a file to write";
  }
  regularFile_ = S_ISREG(info.st_mode);
  path_ = path;
  // A failed recording is removed: through a link, the file it leads to.
  char resolved[PATH_MAX];
  filePath_ = regularFile_ && ::realpath(path.c_str(), resolved) ? resolved : path;
  rate_ = rate;
  samples_ = 0;
  atLimit_ = false;
  roomForDs64_ = mostSamples > kMostPlainSamples;
  const std::vector<uint8_t> h = header(0, rate_, roomForDs64_);
  failure_ = writeAll(fd_, std::as_bytes(std::span(h)));
  closing_ = false;
  full_.clear();
  spare_.clear();
  blocks_ = 1;
  filling_.clear();
  filling_.reserve(kBlockBytes);
  thread_ = std::thread([this] { writeBlocks(); });
  return "";
}

std::vector<uint8_t> WavWriter::header(uint64_t samples, int rate, bool roomForDs64) {
  const uint64_t dataBytes = samples * kBytesPerSample;
  const size_t ds64Bytes = roomForDs64 ? 36 : 0;  // the chunk's id, size and 28 bytes
  std::vector<uint8_t> h(44 + ds64Bytes);
  const uint64_t riffBytes = h.size() - 8 + dataBytes;
  const bool rf64 = roomForDs64 && riffBytes > 0xFFFFFFFFu;
  // The sizes as 32 bits can hold them; an RF64 file's are all ones, its ds64 has them whole.
  auto size32 = [rf64](uint64_t v) {
    return rf64 ? 0xFFFFFFFFu : uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
  };
  std::memcpy(&h[0], rf64 ? "RF64" : "RIFF", 4);
  put(h, 4, size32(riffBytes), 4);
  std::memcpy(&h[8], "WAVE", 4);
  size_t at = 12;
  if (roomForDs64) {
    std::memcpy(&h[at], rf64 ? "ds64" : "JUNK", 4);
    put(h, at + 4, 28, 4);
    if (rf64) {
      put64(h, at + 8, riffBytes);
      put64(h, at + 16, dataBytes);
      put64(h, at + 24, samples / kChannels);  // frames; the table that follows is empty
    }
    at += 36;
  }
  std::memcpy(&h[at], "fmt ", 4);
  put(h, at + 4, 16, 4);
  put(h, at + 8, 1, 2);  // PCM
  put(h, at + 10, kChannels, 2);
  put(h, at + 12, uint32_t(rate), 4);
  put(h, at + 16, uint32_t(rate) * kChannels * kBytesPerSample, 4);
  put(h, at + 20, kChannels * kBytesPerSample, 2);
  put(h, at + 22, 16, 2);
  std::memcpy(&h[at + 24], "data", 4);
  put(h, at + 28, size32(dataBytes), 4);
  return h;
}

void WavWriter::skipForTest(uint64_t samples) {
  if (fd_ < 0 || !regularFile_ || samples_ != 0) return;
  if (::lseek(fd_, off_t(samples * kBytesPerSample), SEEK_CUR) < 0) {
    failure_ = errno;
    return;
  }
  samples_ = samples;
}

void WavWriter::write(std::span<const int16_t> samples) {
  if (fd_ < 0 || samples.empty()) return;
  // A plain header cannot count past its limit: the recording ends there, whole frames.
  if (!roomForDs64_ && samples_ + samples.size() > kMostPlainSamples) {
    samples = samples.first(size_t(kMostPlainSamples - std::min(samples_, kMostPlainSamples)));
    atLimit_ = true;
    if (samples.empty()) return;
  }
  // A block goes out before it would have to grow: it stays where it was first touched.
  if (!filling_.empty() && filling_.size() + samples.size_bytes() > filling_.capacity()) {
    handOver();
  }
  // WAV samples are little-endian, as the machine's own are on most hosts.
  if constexpr (std::endian::native == std::endian::little) {
    const std::span<const std::byte> bytes = std::as_bytes(samples);
    filling_.insert(filling_.end(), bytes.begin(), bytes.end());
  } else {
    for (const int16_t sample : samples) {
      filling_.push_back(std::byte(uint16_t(sample) & 0xFF));
      filling_.push_back(std::byte(uint16_t(sample) >> 8));
    }
  }
  samples_ += samples.size();
}

void WavWriter::handOver(bool another) {
  std::unique_lock lock(mutex_);
  if (!filling_.empty()) {
    full_.push_back(std::move(filling_));
    changed_.notify_all();
  }
  filling_ = {};
  if (!another) return;
  // The block written last, still in the cache, or a new one while the writing thread is
  // behind by fewer than kBlocks; beyond that the run waits for it.
  if (spare_.empty() && blocks_ >= kBlocks) {
    changed_.wait(lock, [this] { return !spare_.empty(); });
  }
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    ++blocks_;
  }
  lock.unlock();
  filling_.clear();
  filling_.reserve(kBlockBytes);
}

void WavWriter::writeBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !full_.empty() || closing_; });
    if (full_.empty()) return;
    std::vector<std::byte> block = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    const int error = writeAll(fd_, block);
    lock.lock();
    if (error != 0 && failure_ == 0) failure_ = error;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

std::string WavWriter::close() { return finish(true); }

void WavWriter::discard() { finish(false); }

std::string WavWriter::finish(bool keep) {
  if (fd_ < 0) return "";
  handOver(false);
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  int error = failure_;
  // A pipe keeps the header it was given first: the sizes cannot go back.
  if (regularFile_ && keep && error == 0) {
    const std::vector<uint8_t> h = header(samples_, rate_, roomForDs64_);
    error = writeAll(fd_, std::as_bytes(std::span(h)), 0);
    if (error == 0 && ::ftruncate(fd_, off_t(h.size() + samples_ * kBytesPerSample)) != 0) {
      error = errno;
    }
  }
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  // A recording that failed would be a file whose header claims what is not there: it goes,
  // as does one not wanted.
  if ((error != 0 || !keep) && regularFile_) ::unlink(filePath_.c_str());
  if (error != 0) {
    return path_ + ": cannot be written: " + std::strerror(error) +
           (regularFile_ ? " (the recording is removed)" : "");
  }
  if (atLimit_) {
    return path_ + ": stopped at the 4 GB a WAV file's header can count (" +
           std::to_string(samples_ / kChannels / uint64_t(rate_)) +
           " s kept); the rest of the recording is left out";
  }
  return "";
}

}  // namespace host
