// Records 16-bit stereo frames into a RIFF WAVE file; the sizes in the header are filled in
// when the file is closed. It writes into a regular file (an existing one over in place) or
// a pipe, and refuses a directory, a device or a socket; a recording that could not be
// written whole is removed, and the message gives the system's reason. The file is written by a
// thread of the writer's own, a block at a time, so that a fast run does not wait for the file
// system.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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
  // Ends a recording that is not wanted (the run failed): a file is removed.
  void discard();
  bool isOpen() const { return fd_ >= 0; }

 private:
  using Header = std::array<uint8_t, 44>;
  Header header() const;
  // Gives the block filled so far to the writing thread and, if `another` is wanted, takes
  // an empty one to fill next.
  void handOver(bool another = true);
  void writeBlocks();
  std::string finish(bool keep);

  int fd_ = -1;
  std::string path_;
  std::string filePath_;      // the file itself, past any link: what a failure removes
  bool regularFile_ = false;  // not a pipe: its header can be rewritten
  int rate_ = 48000;
  uint64_t samples_ = 0;
  std::vector<std::byte> filling_;  // samples as the file holds them, not yet handed over

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::byte>> full_;    // blocks for the writing thread, in order
  std::vector<std::vector<std::byte>> spare_;  // blocks written, to be filled again
  size_t blocks_ = 0;                          // blocks made, at most kBlocks
  bool closing_ = false;
  int failure_ = 0;  // the error number of the first write that failed (the writing thread's)
  std::thread thread_;
};

}  // namespace host
