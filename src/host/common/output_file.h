// The files the programs write, written the careful way: the name the user gave holds either
// what it held before or the whole new content, never a part of it, and nothing but a regular
// file is ever replaced. The issue builder, the module and tune writers, the PNG writer and
// the window's captures write through OutputFile; the WAV writer, which writes a file over in
// place, asks outputKind() first. Every message names the path and gives the system's reason.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace host {

// A new content for the file at `path`, written into a temporary file of its own beside it
// and renamed over it by commit(). Only a regular file or a new name is replaced: a directory,
// a device, a FIFO or a socket is refused, as is a symbolic link that leads nowhere; a link to
// a regular file has that file replaced and stays a link, as writing through it would. The
// temporary file is made anew (O_CREAT | O_EXCL | O_NOFOLLOW, a name no one has used), never
// opened through a path that already exists. Until commit() succeeds it is removed by
// discard(), by a failed write and by the destructor.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each returns an empty string on success, otherwise what went wrong.
  std::string open(const std::string& path);
  std::string write(std::span<const std::byte> bytes);
  // Writes over bytes already written, from `offset` on (a header filled in at the end).
  std::string writeAt(std::size_t offset, std::span<const std::byte> bytes);
  std::string commit();
  void discard();

 private:
  std::string failedWith(int error, const char* doing);

  int fd_ = -1;
  std::string path_;       // as the user gave it, for the messages
  std::string target_;     // the name the rename replaces (a link's file for a link)
  std::string temporary_;  // while open
};

// open, write and commit in one: an empty string on success, otherwise what went wrong.
std::string writeWholeFile(const std::string& path, std::span<const std::byte> bytes);

// What a path names, for writers that take more than a regular file (the WAV writer writes
// into a pipe, and over a regular file in place).
enum class OutputKind { missing, regular, fifo, refused };
// The kind; for `refused` (a directory, a device, a socket, a link that leads nowhere, a
// path that cannot be looked at) `why` says what it is, after the path.
OutputKind outputKind(const std::string& path, std::string& why);

// Whether two paths name one file (the same device and inode): false when either does not
// exist. For refusing an output that is one of a run's inputs.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace host
