// Records 16-bit stereo frames into a FLAC file through libFLAC, at compression level 5 (the
// flac tool's own default), with a title in its Vorbis comment. The file is written the
// careful way (OutputFile): beside its name until the close, which puts it in place whole;
// a recording that failed or is not wanted leaves what the name held before.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/common/output_file.h"

namespace host {

class FlacWriter {
 public:
  FlacWriter() = default;
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Returns an empty string on success, otherwise what went wrong. `title`, UTF-8, becomes
  // the TITLE comment (none when empty).
  std::string open(const std::string& path, int rate, const std::string& title);
  // Interleaved left/right samples.
  void write(std::span<const int16_t> samples);
  // Finishes the stream (its STREAMINFO then counts the samples and holds their MD5) and
  // puts the file in place.
  std::string close();
  // Ends a recording that is not wanted: the name keeps what it held.
  void discard();
  bool isOpen() const { return encoder_ != nullptr; }

  // libFLAC's callbacks, through these: the encoded bytes, and its seeks back to the
  // STREAMINFO at the end.
  bool take(std::span<const std::byte> bytes);
  bool seekTo(uint64_t offset);
  uint64_t position() const { return position_; }

 private:
  bool flush();
  void release();

  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* comment_ = nullptr;
  OutputFile file_;
  std::string path_;
  std::string failure_;             // the first write that failed
  std::vector<std::byte> pending_;  // encoded bytes not yet written, at the end of the file
  std::vector<int32_t> wide_;       // samples as libFLAC takes them
  uint64_t position_ = 0;           // where libFLAC writes next
  uint64_t written_ = 0;            // bytes in the file so far (pending_ after them)
};

}  // namespace host
