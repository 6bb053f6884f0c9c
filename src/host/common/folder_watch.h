// Watches a folder and every folder inside it for the changes an editor's save makes: a file
// written and closed, renamed into place, moved away or deleted, a folder made (which is
// watched from then on). Linux's inotify tells of them as they happen, so a save is seen at
// once and nothing is polled while nothing changes.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

namespace host {

class FolderWatch {
 public:
  // Starts watching `dir`; error() says why it could not.
  explicit FolderWatch(const std::filesystem::path& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Why the folder cannot be watched, or empty.
  const std::string& error() const { return error_; }

  // Whether anything changed since the last call that said so; waits up to `waitMillis`
  // (0: not at all, -1: until something does). A save is often several changes in a row (a
  // file written, then renamed over the old one): once one is seen, those that follow
  // within a few milliseconds are taken with it, so the save counts once.
  bool changed(int waitMillis);

 private:
  void watch(const std::filesystem::path& dir);
  // Takes the events that wait; true when one of them is a change.
  bool takeEvents();

  int fd_ = -1;
  std::unordered_map<int, std::filesystem::path> folders_;  // by watch descriptor
  std::string error_;
};

}  // namespace host
