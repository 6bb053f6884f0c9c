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

void AreaScaler::tapsFor(int sourceLength, int outLength, std::vector<Tap>& taps,
                         std::vector<uint32_t>& weights) {
  taps.assign(size_t(outLength), {});
  weights.clear();
  // Positions in units of 1 / (sourceLength * outLength): scaled pixel i spans
  // [i * sourceLength, (i + 1) * sourceLength), source pixel j spans [j * out, (j + 1) * out).
  const int64_t s = sourceLength, o = outLength;
  for (int64_t i = 0; i < o; ++i) {
    const int64_t from = i * s, to = (i + 1) * s;
    Tap& tap = taps[size_t(i)];
    tap.first = int(from / o);
    tap.weight = weights.size();
    const int last = int((to - 1) / o);
    uint32_t given = 0;
    for (int j = tap.first; j <= last; ++j) {
      const int64_t cover = std::min<int64_t>(to, (j + 1) * o) - std::max<int64_t>(from, j * o);
      const uint32_t w = j == last ? 65536 - given : uint32_t(cover * 65536 / s);
      weights.push_back(w);
      given += w;
    }
    tap.count = last - tap.first + 1;
  }
}

const uint32_t* AreaScaler::across(std::span<const uint32_t> source, int row) {
  const size_t slot = size_t(row) % cachedRow_.size();
  uint32_t* sums = rowCache_.data() + slot * size_t(out_.w) * 4;
  if (cachedRow_[slot] == row) return sums;
  cachedRow_[slot] = row;
  // The row's bytes each in a word of its own, so that a pixel's four are one vector.
  const uint32_t* in = source.data() + size_t(row) * size_t(source_.w);
  for (int x = 0; x < source_.w; ++x) {
    for (int lane = 0; lane < 4; ++lane)
      bytes_[size_t(x) * 4 + lane] = (in[x] >> (8 * lane)) & 0xFF;
  }
  for (int x = 0; x < out_.w; ++x) {
    const Tap& tap = across_[size_t(x)];
    const uint32_t* weight = acrossWeights_.data() + tap.weight;
    // A byte times weights that sum to 65536 stays in 32 bits.
    uint32_t lanes[4] = {0, 0, 0, 0};
    for (int k = 0; k < tap.count; ++k) {
      const uint32_t* p = bytes_.data() + size_t(tap.first + k) * 4;
      for (int lane = 0; lane < 4; ++lane) lanes[lane] += p[lane] * weight[k];
    }
    // 8.8 fixed point, so that the sums down stay in 32 bits too.
    for (int lane = 0; lane < 4; ++lane) sums[x * 4 + lane] = lanes[lane] >> 8;
  }
  return sums;
}

pc::Vga::Rows AreaScaler::reached(Size sourceSize, pc::Vga::Rows changed, Size out) {
  if (sourceSize.w <= 0 || sourceSize.h <= 0 || out.w <= 0 || out.h <= 0) {
    source_ = out_ = {};
    return {};
  }
  if (sourceSize != source_ || out != out_) {
    source_ = sourceSize;
    out_ = out;
    tapsFor(sourceSize.w, out.w, across_, acrossWeights_);
    tapsFor(sourceSize.h, out.h, down_, downWeights_);
    int rows = 1;
    for (const Tap& tap : down_) rows = std::max(rows, tap.count);
    cachedRow_.assign(size_t(rows), -1);
    rows_.assign(size_t(rows), nullptr);
    downSums_.assign(size_t(out.w) * 4, 0);
    bytes_.assign(size_t(sourceSize.w) * 4, 0);
    rowCache_.assign(size_t(rows) * size_t(out.w) * 4, 0);
  }
  changed = {std::max(changed.top, 0), std::min(changed.bottom, sourceSize.h)};
  pc::Vga::Rows rows{out.h, 0};
  for (int y = 0; y < out.h; ++y) {
    const Tap& tap = down_[size_t(y)];
    if (tap.first >= changed.bottom || tap.first + tap.count <= changed.top) continue;
    rows.top = std::min(rows.top, y);
    rows.bottom = y + 1;
  }
  return rows.empty() ? pc::Vga::Rows{} : rows;
}

void AreaScaler::draw(std::span<const uint32_t> source, pc::Vga::Rows rows, uint32_t* into) {
  if (source.size() < size_t(source_.w) * size_t(source_.h)) return;
  // The source may differ from the last call's anywhere.
  std::fill(cachedRow_.begin(), cachedRow_.end(), -1);
  rows = {std::max(rows.top, 0), std::min(rows.bottom, out_.h)};
  for (int y = rows.top; y < rows.bottom; ++y) {
    const Tap& tap = down_[size_t(y)];
    const uint32_t* weight = downWeights_.data() + tap.weight;
    uint32_t* o = into + size_t(y - rows.top) * size_t(out_.w);
    // Each in a slot of its own: the cache holds as many rows as a tap takes.
    for (int k = 0; k < tap.count; ++k) rows_[size_t(k)] = across(source, tap.first + k);
    // Down, byte by byte along the row (a loop the compiler can vectorize). A sum is at most
    // 255 x 256 x 65536 with the rounding: below 2^32.
    const size_t bytes = size_t(out_.w) * 4;
    std::fill_n(downSums_.begin(), bytes, 1u << 23);
    for (int k = 0; k < tap.count; ++k) {
      const uint32_t* row = rows_[size_t(k)];
      const uint32_t w = weight[k];
      for (size_t i = 0; i < bytes; ++i) downSums_[i] += row[i] * w;
    }
    // Back from 8.8 x 16.16, rounded.
    for (int x = 0; x < out_.w; ++x) {
      const uint32_t* sum = downSums_.data() + size_t(x) * 4;
      o[x] = std::min(sum[0] >> 24, 255u) | std::min(sum[1] >> 24, 255u) << 8 |
             std::min(sum[2] >> 24, 255u) << 16 | std::min(sum[3] >> 24, 255u) << 24;
    }
  }
}

pc::Vga::Rows AreaScaler::update(std::span<const uint32_t> source, Size sourceSize,
                                 pc::Vga::Rows changed, Size out) {
  if (source.size() < size_t(std::max(sourceSize.w, 0)) * size_t(std::max(sourceSize.h, 0))) {
    return {};
  }
  if (out != out_ || sourceSize != source_ || pixels_.size() != size_t(out.w) * size_t(out.h)) {
    changed = {0, sourceSize.h};
  }
  const pc::Vga::Rows rows = reached(sourceSize, changed, out);
  if (rows.empty()) return {};
  pixels_.resize(size_t(out.w) * size_t(out.h));
  draw(source, rows, pixels_.data() + size_t(rows.top) * size_t(out.w));
  return rows;
}

}  // namespace host
