// The picture at the size it is shown in the window, kept up to date row by row: when a few
// rows of the VGA's picture change (a blinking cursor, a highlighted label), only the window
// rows they cover are scaled again, and only those are uploaded and presented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/common/layout.h"
#include "platform/vga.h"

namespace host {

// Where a PictureScaler keeps the scaled picture: its own pixels(), or a caller's (a window's
// pixels, `pitch` pixels from one row to the next), which saves a copy into them.
struct ScaleTarget {
  uint32_t* pixels = nullptr;
  size_t pitch = 0;
  bool operator==(const ScaleTarget&) const = default;
};

class PictureScaler {
 public:
  // Scales to width x height, each pixel taking the nearest source pixel (so a whole
  // multiple shows the picture's pixels as equal squares), and returns the rows of the
  // scaled picture drawn again: after a change of either size or of the target all of them,
  // otherwise those that `changed` (rows of `picture`) covers.
  pc::Vga::Rows update(const pc::Vga::Picture& picture, pc::Vga::Rows changed, int width,
                       int height, ScaleTarget into = {});
  // The scaled picture, where it is kept in the scaler's own pixels.
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_ = 0, height_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  ScaleTarget target_;
  std::vector<int> sourceColumn_;  // per scaled column
  std::vector<int> sourceRow_;     // per scaled row, never decreasing
  std::vector<uint32_t> pixels_;
};

// The picture resampled by area averaging to a size that is no whole multiple of it, kept up
// to date row by row like PictureScaler: each scaled pixel is the mean of the source area it
// covers, so no column or line is dropped at any scale (areaResample, which this is). Each
// of a pixel's four bytes is averaged on its own, so the pixels may be 0x00RRGGBB or a
// canvas's R, G, B, 255 alike.
class AreaScaler {
 public:
  // Scales `source` to `out` in its own pixels, and returns the scaled rows drawn again:
  // after a change of either size all of them, otherwise those that the source rows
  // `changed` reach.
  pc::Vga::Rows update(std::span<const uint32_t> source, Size sourceSize, pc::Vga::Rows changed,
                       Size out);
  const std::vector<uint32_t>& pixels() const { return pixels_; }

  // The same in pieces, for a caller that keeps no scaled picture: the scaled rows that the
  // source rows `changed` reach (with the sizes set for draw), then scaled rows `rows` of
  // `source` drawn into `into`, one after the other.
  pc::Vga::Rows reached(Size sourceSize, pc::Vga::Rows changed, Size out);
  void draw(std::span<const uint32_t> source, pc::Vga::Rows rows, uint32_t* into);

 private:
  // One scaled index along an axis: the source indices from `first` on that it covers, with
  // their weights (in 1/65536ths, summing to 65536) at `weight` in weights_.
  struct Tap {
    int first = 0;
    int count = 0;
    size_t weight = 0;
  };
  static void tapsFor(int sourceLength, int outLength, std::vector<Tap>& taps,
                      std::vector<uint32_t>& weights);
  // Source row `row` resampled across, four 8.8 fixed-point sums a pixel, from the cache.
  const uint32_t* across(std::span<const uint32_t> source, int row);

  Size source_, out_;
  std::vector<Tap> across_, down_;
  std::vector<uint32_t> acrossWeights_, downWeights_;
  // The last few source rows resampled across (as many as a scaled row takes at most), by
  // the source row each holds (-1: none).
  std::vector<uint32_t> rowCache_;
  std::vector<int> cachedRow_;
  std::vector<const uint32_t*> rows_;  // those of the scaled row being drawn
  std::vector<uint32_t> downSums_;     // its four sums a pixel
  std::vector<uint32_t> bytes_;        // a source row's bytes, a word each
  std::vector<uint32_t> pixels_;
};

}  // namespace host
