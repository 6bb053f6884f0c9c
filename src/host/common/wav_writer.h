// Records 16-bit stereo frames into a RIFF WAVE file; the sizes in the header are filled in
// when the file is closed. A RIFF header counts 32 bits, about 4 GB (6 h 12 min at 48 kHz): a
// recording that its writer says may pass that gets room for a ds64 chunk (a JUNK chunk until
// then) and becomes RF64 when it does; any other stops there, and its close says so. It writes into
// a regular file (an existing one over in place) or a pipe, and refuses a directory, a device or a
// socket; a recording that could not be written whole is removed, and the message gives the
// system's reason. The file is written by a thread of the writer's own, a block at a time, so that
// a fast run does not wait for the file system.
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

  // Returns an empty string on success, otherwise what went wrong. `mostSamples`, when known,
  // is the most the recording may hold: past the 32-bit sizes, the header keeps room for RF64.
  std::string open(const std::string& path, int rate = 48000, uint64_t mostSamples = 0);
  // Interleaved left/right samples.
  void write(std::span<const int16_t> samples);
  // Whether the recording is at the most a plain RIFF header can count (it takes no more).
  bool full() const { return atLimit_; }
  std::string close();
  // Ends a recording that is not wanted (the run failed): a file is removed.
  void discard();
  bool isOpen() const { return fd_ >= 0; }
  // For tests of long recordings: counts `samples` as written, right after open(), leaving a
  // hole in the file (a regular one) where they would be, so no disk is spent on them.
  void skipForTest(uint64_t samples);

  // The samples of a plain RIFF recording at most: whole frames, the RIFF size within 32 bits.
  static constexpr uint64_t kMostPlainSamples = (0xFFFFFFFFull - 36) / 4 * 2;
  // The header of a recording of `samples`: 44 bytes, or 80 with room for a ds64 chunk (a
  // JUNK chunk while the sizes fit 32 bits, the ds64 of an RF64 file once they do not).
  static std::vector<uint8_t> header(uint64_t samples, int rate, bool roomForDs64);

 private:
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
  bool roomForDs64_ = false;
  bool atLimit_ = false;            // samples were left out at the plain header's limit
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
