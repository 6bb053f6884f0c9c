#include "host/common/flac_writer.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// What libFLAC's own decoder makes of a file: its samples (interleaved), its STREAMINFO's
// count and rate, its comments, and whether the MD5 of the samples checked out.
struct Decoded {
  bool ok = false;
  std::vector<int16_t> samples;
  uint64_t totalFrames = 0;
  unsigned rate = 0;
  std::vector<std::string> comments;
};

Decoded decode(const fs::path& file) {
  Decoded d;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  auto onFrame = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const channels[], void* into) {
    auto& out = *static_cast<Decoded*>(into);
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned c = 0; c < frame->header.channels; ++c)
        out.samples.push_back(int16_t(channels[c][i]));
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  auto onMetadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* into) {
    auto& out = *static_cast<Decoded*>(into);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      out.totalFrames = block->data.stream_info.total_samples;
      out.rate = block->data.stream_info.sample_rate;
    } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      const auto& comment = block->data.vorbis_comment;
      for (uint32_t i = 0; i < comment.num_comments; ++i) {
        out.comments.emplace_back(reinterpret_cast<const char*>(comment.comments[i].entry),
                                  comment.comments[i].length);
      }
    }
  };
  auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* into) {
    static_cast<Decoded*>(into)->ok = false;
  };
  if (FLAC__stream_decoder_init_file(decoder, file.c_str(), onFrame, onMetadata, onError, &d) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    d.ok = true;
    d.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder) && d.ok;
    d.ok = FLAC__stream_decoder_finish(decoder) && d.ok;  // false when the MD5 differs
  }
  FLAC__stream_decoder_delete(decoder);
  return d;
}

using tarv::testing::readFile;

// A recording of some seconds handed over in frames of every count decodes to the very samples,
// with their count and MD5 in the STREAMINFO (filled in at the close) and the title as TITLE.
TEST(FlacWriter, ARecordingDecodesToItsSamplesWithItsTitle) {
  const fs::path file = fs::temp_directory_path() / ("flac-" + std::to_string(getpid()) + ".flac");
  std::vector<int16_t> samples;
  for (size_t i = 0; i < 48000 * 3; ++i) {
    const double t = double(i) / 48000;
    samples.push_back(int16_t(12000 * std::sin(440 * 6.2832 * t)));  // left
    samples.push_back(int16_t(i * 7919 % 65536 - 32768));            // right: noise
  }
  FlacWriter flac;
  ASSERT_EQ(flac.open(file.string(), 48000, "crème brûlée"), "");
  for (size_t at = 0, size = 2; at < samples.size();
       at += size, size = size * 7 % 9001 / 2 * 2 + 2) {
    size = std::min(size, samples.size() - at);
    flac.write(std::span(samples).subspan(at, size));
  }
  ASSERT_EQ(flac.close(), "");
  const Decoded d = decode(file);
  fs::remove(file);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.rate, 48000u);
  EXPECT_EQ(d.totalFrames, samples.size() / 2);
  EXPECT_TRUE(d.samples == samples);
  EXPECT_EQ(d.comments, std::vector<std::string>{"TITLE=crème brûlée"});
}

// The file is put in place whole at the close: a recording not wanted, or one whose folder
// cannot take it, leaves what the name held, and no file beside it.
TEST(FlacWriter, ARecordingNotFinishedLeavesTheNameAsItWas) {
  const fs::path dir = fs::temp_directory_path() / ("flac-keep-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "old.flac") << "what was there";
  const int16_t samples[] = {1, -1, 2, -2};
  {
    FlacWriter flac;
    ASSERT_EQ(flac.open((dir / "old.flac").string(), 48000, "t"), "");
    flac.write(samples);
    flac.discard();
  }
  {
    FlacWriter flac;  // destroyed open: as not wanted
    ASSERT_EQ(flac.open((dir / "old.flac").string(), 48000, ""), "");
    flac.write(samples);
  }
  EXPECT_EQ(readFile(dir / "old.flac"), "what was there");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  FlacWriter flac;
  EXPECT_NE(flac.open((dir / "missing" / "x.flac").string(), 48000, "").find("cannot be written"),
            std::string::npos);
  fs::create_directories(dir / "folder.flac");
  EXPECT_NE(flac.open((dir / "folder.flac").string(), 48000, "").find("is a directory"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
