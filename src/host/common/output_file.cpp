#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace host {

namespace {

// Names for the temporary file tried before giving up; each is new with odds of 62^8.
constexpr int kTemporaryNameTries = 64;

std::string describe(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "is a directory, not a file to write";
  if (S_ISCHR(info.st_mode)) return "is a character device, not a file to write";
  if (S_ISBLK(info.st_mode)) return "is a block device, not a file to write";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a file to write";
  if (S_ISSOCK(info.st_mode)) return "is a socket, not a file to write";
  return "is not a regular file, not a file to write";
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryName(const std::string& target, std::random_device& random) {
  static constexpr char kLetters[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name = target + ".partial-";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
  return name;
}

}  // namespace

OutputKind outputKind(const std::string& path, std::string& why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return OutputKind::missing;
    why = std::strerror(errno);
    return OutputKind::refused;
  }
  if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
    why = "is a symbolic link to nothing that can be written (" +
          std::string(std::strerror(errno)) + ")";
    return OutputKind::refused;
  }
  if (S_ISREG(info.st_mode)) return OutputKind::regular;
  why = describe(info);
  return S_ISFIFO(info.st_mode) ? OutputKind::fifo : OutputKind::refused;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  target_ = path;
  std::string why;
  const OutputKind kind = outputKind(path, why);
  if (kind == OutputKind::fifo || kind == OutputKind::refused) return path + ": " + why;
  struct stat existing {};
  const bool replacing = kind == OutputKind::regular && ::stat(path.c_str(), &existing) == 0;
  if (replacing) {
    // Through a link, the file it leads to is replaced, beside itself: the link stays.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) == nullptr) {
        return path + ": cannot be written: " + std::strerror(errno);
      }
      target_ = resolved;
    }
  }
  std::random_device random;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = temporaryName(target_, random);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      const int error = errno;
      temporary_.clear();
      return path + ": cannot be written: " + std::strerror(error) + " (in " +
             directoryOf(target_) + ")";
    }
  }
  if (fd_ < 0) {
    temporary_.clear();
    return path + ": cannot be written: no new temporary name in " + directoryOf(target_);
  }
  // The replacement keeps the permissions of the file it replaces.
  if (replacing) (void)::fchmod(fd_, existing.st_mode & 0777);
  return "";
}

std::string OutputFile::failedWith(int error, const char* doing) {
  std::string message = path_ + ": " + doing + ": " + std::strerror(error);
  discard();
  return message;
}

std::string OutputFile::write(std::span<const std::byte> bytes) {
  if (fd_ < 0) return path_ + ": cannot be written: not open";
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failedWith(errno, "cannot be written");
    if (n == 0) return failedWith(EIO, "cannot be written");
    bytes = bytes.subspan(std::size_t(n));
  }
  return "";
}

std::string OutputFile::writeAt(std::size_t offset, std::span<const std::byte> bytes) {
  if (fd_ < 0) return path_ + ": cannot be written: not open";
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failedWith(errno, "cannot be written");
    if (n == 0) return failedWith(EIO, "cannot be written");
    bytes = bytes.subspan(std::size_t(n));
    offset += std::size_t(n);
  }
  return "";
}

std::string OutputFile::commit() {
  if (fd_ < 0) return path_ + ": cannot be written: not open";
  // A file system may report a write it could not complete only at the close.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return failedWith(errno, "cannot be written");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return failedWith(errno, "cannot be written");
  }
  temporary_.clear();
  return "";
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string writeWholeFile(const std::string& path, std::span<const std::byte> bytes) {
  OutputFile out;
  std::string problem = out.open(path);
  if (problem.empty()) problem = out.write(bytes);
  if (problem.empty()) problem = out.commit();
  return problem;
}

}  // namespace host
