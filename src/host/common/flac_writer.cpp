#include "host/common/flac_writer.h"

#include <algorithm>

namespace host {

namespace {

constexpr unsigned kChannels = 2, kBitsPerSample = 16, kCompressionLevel = 5;
// Encoded bytes gather to this much before a write: libFLAC hands over a frame at a time.
constexpr size_t kWriteBytes = size_t(256) << 10;

FLAC__StreamEncoderWriteStatus onWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* writer) {
  const auto data = std::as_bytes(std::span(buffer, bytes));
  return static_cast<FlacWriter*>(writer)->take(data)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus onSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                     void* writer) {
  return static_cast<FlacWriter*>(writer)->seekTo(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                          : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus onTell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                     void* writer) {
  *offset = static_cast<FlacWriter*>(writer)->position();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

FlacWriter::~FlacWriter() { discard(); }

std::string FlacWriter::open(const std::string& path, int rate, const std::string& title) {
  discard();
  path_ = path;
  failure_.clear();
  pending_.clear();
  position_ = written_ = 0;
  if (std::string problem = file_.open(path); !problem.empty()) return problem;
  encoder_ = FLAC__stream_encoder_new();
  bool ready = encoder_ != nullptr && FLAC__stream_encoder_set_channels(encoder_, kChannels) &&
               FLAC__stream_encoder_set_bits_per_sample(encoder_, kBitsPerSample) &&
               FLAC__stream_encoder_set_sample_rate(encoder_, uint32_t(rate)) &&
               FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel);
  if (ready && !title.empty()) {
    comment_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry{};
    // The entry is made from UTF-8 only: a title that is not is left out.
    if (comment_ &&
        FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE",
                                                                       title.c_str()) &&
        FLAC__metadata_object_vorbiscomment_append_comment(comment_, entry, false)) {
      ready = FLAC__stream_encoder_set_metadata(encoder_, &comment_, 1);
    }
  }
  if (ready && FLAC__stream_encoder_init_stream(encoder_, onWrite, onSeek, onTell, nullptr, this) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return "";
  }
  const std::string why = encoder_ ? FLAC__stream_encoder_get_resolved_state_string(encoder_)
                                   : "no memory for an encoder";
  discard();
  return path + ": cannot be encoded as FLAC: " + why;
}

void FlacWriter::write(std::span<const int16_t> samples) {
  if (!encoder_ || samples.empty() || !failure_.empty()) return;
  wide_.assign(samples.begin(), samples.end());
  if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(),
                                                uint32_t(samples.size() / kChannels)) &&
      failure_.empty()) {
    failure_ = path_ + ": cannot be encoded as FLAC: " +
               FLAC__stream_encoder_get_resolved_state_string(encoder_);
  }
}

bool FlacWriter::take(std::span<const std::byte> bytes) {
  if (!failure_.empty()) return false;
  if (position_ < written_) {
    // Over what is in the file already: the STREAMINFO, filled in at the finish.
    failure_ = file_.writeAt(size_t(position_), bytes);
  } else {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= kWriteBytes) flush();
  }
  position_ += bytes.size();
  return failure_.empty();
}

bool FlacWriter::flush() {
  if (pending_.empty() || !failure_.empty()) return failure_.empty();
  failure_ = file_.write(pending_);
  written_ += pending_.size();
  pending_.clear();
  return failure_.empty();
}

bool FlacWriter::seekTo(uint64_t offset) {
  // Seeks go back into the file, never past its end: what waits goes out first.
  if (!flush() || offset > written_) return false;
  position_ = offset;
  return true;
}

std::string FlacWriter::close() {
  if (!encoder_) return "";
  const bool finished = FLAC__stream_encoder_finish(encoder_);
  if (finished) flush();
  if (failure_.empty() && !finished) {
    failure_ = path_ + ": cannot be encoded as FLAC: " +
               FLAC__stream_encoder_get_resolved_state_string(encoder_);
  }
  release();
  if (!failure_.empty()) {
    file_.discard();
    return failure_;
  }
  return file_.commit();
}

void FlacWriter::discard() {
  release();
  file_.discard();
}

void FlacWriter::release() {
  if (encoder_) FLAC__stream_encoder_delete(encoder_);  // finishes it if need be
  encoder_ = nullptr;
  if (comment_) FLAC__metadata_object_delete(comment_);
  comment_ = nullptr;
}

}  // namespace host
