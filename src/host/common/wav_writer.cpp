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

std::string WavWriter::open(const std::string& path, int rate) {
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
  const Header h = header();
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

WavWriter::Header WavWriter::header() const {
  // A RIFF size field holds 32 bits; a longer recording keeps the largest size it can.
  const uint64_t dataBytes = std::min<uint64_t>(samples_ * kBytesPerSample, 0xFFFFFFFFu - 36);
  Header h{};
  std::memcpy(&h[0], "RIFF", 4);
  put(h, 4, uint32_t(36 + dataBytes), 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put(h, 16, 16, 4);
  put(h, 20, 1, 2);  // PCM
  put(h, 22, kChannels, 2);
  put(h, 24, uint32_t(rate_), 4);
  put(h, 28, uint32_t(rate_) * kChannels * kBytesPerSample, 4);
  put(h, 32, kChannels * kBytesPerSample, 2);
  put(h, 34, 16, 2);
  std::memcpy(&h[36], "data", 4);
  put(h, 40, uint32_t(dataBytes), 4);
  return h;
}

void WavWriter::write(std::span<const int16_t> samples) {
  if (fd_ < 0 || samples.empty()) return;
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
    const Header h = header();
    // Everything written stays, a recording beyond the header's reach included.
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
  return "";
}

}  // namespace host
