#include "host/common/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {
// What a save does to a folder's files; a file made (IN_CREATE) is written and closed next,
// which tells that it is whole, so only a folder made counts as such.
constexpr uint32_t kChanges =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_DELETE_SELF;
// The changes of one save follow each other within this time.
constexpr int kSaveMillis = 30;
}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& dir) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot watch for changes: ") + std::strerror(errno);
    return;
  }
  watch(dir);
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::watch(const std::filesystem::path& dir) {
  const int wd = inotify_add_watch(fd_, dir.c_str(), kChanges | IN_ONLYDIR);
  if (wd < 0) {
    if (error_.empty()) error_ = dir.string() + ": cannot be watched: " + std::strerror(errno);
    return;
  }
  folders_[wd] = dir;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::error_code kind;
    if (entry.is_directory(kind) && !entry.is_symlink(kind)) watch(entry.path());
  }
}

bool FolderWatch::takeEvents() {
  bool change = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return change;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        change = true;
        continue;
      }
      const bool folder = (event->mask & IN_ISDIR) != 0;
      if ((event->mask & IN_CREATE) && !folder) continue;
      change = true;
      if ((event->mask & IN_CREATE) && folder && event->len > 0) {
        const auto found = folders_.find(event->wd);
        if (found != folders_.end()) watch(found->second / event->name);
      }
    }
  }
}

bool FolderWatch::changed(int waitMillis) {
  if (fd_ < 0) return false;
  pollfd events{fd_, POLLIN, 0};
  for (;;) {
    if (::poll(&events, 1, waitMillis) <= 0) return false;
    if (takeEvents()) break;
    // Only files made, not yet written: a wait for a change goes on.
    if (waitMillis >= 0) return false;
  }
  // The rest of the save.
  while (::poll(&events, 1, kSaveMillis) > 0) takeEvents();
  return true;
}

}  // namespace host
