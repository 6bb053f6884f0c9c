// The picture at the size it is shown in the window, kept up to date row by row: when a few
// rows of the VGA's picture change (a blinking cursor, a highlighted label), only the window
// rows they cover are scaled again, and only those are uploaded and presented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace host
