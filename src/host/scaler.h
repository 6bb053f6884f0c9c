// The picture at the size it is shown in the window, kept up to date row by row: when a few
// rows of the VGA's picture change (a blinking cursor, a highlighted label), only the window
// rows they cover are scaled again, and only those are uploaded and presented.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga.h"

namespace host {

class PictureScaler {
 public:
  // Scales to width x height, each pixel taking the nearest source pixel (so a whole
  // multiple shows the picture's pixels as equal squares), and returns the rows of the
  // scaled picture drawn again: after a change of either size all of them, otherwise those
  // that `changed` (rows of `picture`) covers.
  pc::Vga::Rows update(const pc::Vga::Picture& picture, pc::Vga::Rows changed, int width,
                       int height);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_ = 0, height_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  std::vector<int> sourceColumn_;  // per scaled column
  std::vector<int> sourceRow_;     // per scaled row, never decreasing
  std::vector<uint32_t> pixels_;
};

}  // namespace host
