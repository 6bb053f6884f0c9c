#include "host/common/scaler.h"

#include <algorithm>

namespace host {

pc::Vga::Rows PictureScaler::update(const pc::Vga::Picture& picture, pc::Vga::Rows changed,
                                    int width, int height, ScaleTarget into) {
  if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return {};
  if (!into.pixels) into.pitch = size_t(width);
  if (into != target_) {
    target_ = into;
    width_ = 0;  // drawn whole below
  }
  if (width != width_ || height != height_ || picture.width != sourceWidth_ ||
      picture.height != sourceHeight_) {
    width_ = width;
    height_ = height;
    sourceWidth_ = picture.width;
    sourceHeight_ = picture.height;
    // The centre of each scaled pixel falls into the source pixel it takes.
    sourceColumn_.resize(size_t(width));
    for (int x = 0; x < width; ++x) {
      sourceColumn_[size_t(x)] = int((int64_t(x) * 2 + 1) * picture.width / (int64_t(width) * 2));
    }
    sourceRow_.resize(size_t(height));
    for (int y = 0; y < height; ++y) {
      sourceRow_[size_t(y)] = int((int64_t(y) * 2 + 1) * picture.height / (int64_t(height) * 2));
    }
    if (into.pixels) {
      pixels_ = {};
    } else {
      pixels_.assign(size_t(width) * size_t(height), 0);
    }
    changed = {0, picture.height};
  }
  if (changed.empty()) return {};
  // The scaled rows whose source row lies in the changed range.
  const auto first = std::lower_bound(sourceRow_.begin(), sourceRow_.end(), changed.top);
  const auto end = std::lower_bound(first, sourceRow_.end(), changed.bottom);
  const pc::Vga::Rows rows{int(first - sourceRow_.begin()), int(end - sourceRow_.begin())};
  uint32_t* const base = into.pixels ? into.pixels : pixels_.data();
  for (int y = rows.top; y < rows.bottom; ++y) {
    uint32_t* out = base + size_t(y) * into.pitch;
    if (y > rows.top && sourceRow_[size_t(y)] == sourceRow_[size_t(y - 1)]) {
      std::copy_n(out - into.pitch, width, out);  // the same source row as the one above
      continue;
    }
    const uint32_t* in = &picture.pixels[size_t(sourceRow_[size_t(y)]) * size_t(picture.width)];
    for (int x = 0; x < width; ++x) out[x] = in[sourceColumn_[size_t(x)]];
  }
  return rows;
}

}  // namespace host
