#include "host/common/layout.h"

#include <algorithm>
#include <vector>

namespace host {

namespace {
constexpr int kBaseW = 640;
constexpr int kBaseH = 480;

// Per output index along one axis: the source indices it covers and their weights (in
// 1/65536ths, summing to 65536).
struct Tap {
  int first = 0;
  std::vector<uint32_t> weights;
};

std::vector<Tap> tapsFor(int sourceLength, int outLength) {
  std::vector<Tap> taps{size_t(outLength)};
  // Positions in units of 1 / (sourceLength * outLength): output pixel i spans
  // [i * sourceLength, (i + 1) * sourceLength), source pixel j spans [j * out, (j + 1) * out).
  const int64_t s = sourceLength, o = outLength;
  for (int64_t i = 0; i < o; ++i) {
    const int64_t from = i * s, to = (i + 1) * s;
    Tap& tap = taps[size_t(i)];
    tap.first = int(from / o);
    const int last = int((to - 1) / o);
    uint32_t given = 0;
    for (int j = tap.first; j <= last; ++j) {
      const int64_t cover = std::min<int64_t>(to, (j + 1) * o) - std::max<int64_t>(from, j * o);
      const uint32_t w = j == last ? 65536 - given : uint32_t(cover * 65536 / s);
      tap.weights.push_back(w);
      given += w;
    }
  }
  return taps;
}
}  // namespace

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  // Every mode fills the same 4:3 screen, as on a monitor: text mode's 720 x 400 is shown
  // where 640 x 480 is, so the prompt and the farewell screen are as large as the pages.
  Rect r;
  if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return r;
  const int k = std::min(windowWidth / kBaseW, windowHeight / kBaseH);
  if (k >= 1) {
    r.w = kBaseW * k;
    r.h = kBaseH * k;
  } else {
    r.w = std::min(windowWidth, windowHeight * 4 / 3);
    r.h = r.w * 3 / 4;
  }
  r.x = (windowWidth - r.w) / 2;
  r.y = (windowHeight - r.h) / 2;
  return r;
}

Size openingSize(Size usable, int frameHeight) {
  const int height = std::max(usable.h - std::max(frameHeight, 0), 1);
  const int k = std::min(usable.w / kBaseW, height / kBaseH);
  if (k >= 1) return {kBaseW * k, kBaseH * k};
  const int w = std::max(std::min(usable.w, height * 4 / 3), 4);
  return {w, w * 3 / 4};
}

Size minimumSize(Size usable, int frameHeight) {
  const Size opening = openingSize(usable, frameHeight);
  return {std::min(opening.w, kBaseW), std::min(opening.h, kBaseH)};
}

void areaResample(std::span<const uint32_t> source, Size sourceSize, std::span<uint32_t> out,
                  Size outSize) {
  if (sourceSize.w <= 0 || sourceSize.h <= 0 || outSize.w <= 0 || outSize.h <= 0) return;
  const std::vector<Tap> across = tapsFor(sourceSize.w, outSize.w);
  const std::vector<Tap> down = tapsFor(sourceSize.h, outSize.h);
  // Across first, into three channels of 16.16 sums a pixel; then down.
  std::vector<uint32_t> rows(size_t(sourceSize.h) * size_t(outSize.w) * 3);
  for (int y = 0; y < sourceSize.h; ++y) {
    const uint32_t* in = source.data() + size_t(y) * size_t(sourceSize.w);
    uint32_t* row = rows.data() + size_t(y) * size_t(outSize.w) * 3;
    for (int x = 0; x < outSize.w; ++x) {
      const Tap& tap = across[size_t(x)];
      uint64_t r = 0, g = 0, b = 0;
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const uint32_t p = in[size_t(tap.first) + k];
        r += uint64_t((p >> 16) & 0xFF) * tap.weights[k];
        g += uint64_t((p >> 8) & 0xFF) * tap.weights[k];
        b += uint64_t(p & 0xFF) * tap.weights[k];
      }
      row[x * 3] = uint32_t(r >> 8);  // 8.8 fixed point keeps the sums in 32 bits
      row[x * 3 + 1] = uint32_t(g >> 8);
      row[x * 3 + 2] = uint32_t(b >> 8);
    }
  }
  for (int y = 0; y < outSize.h; ++y) {
    const Tap& tap = down[size_t(y)];
    uint32_t* o = out.data() + size_t(y) * size_t(outSize.w);
    for (int x = 0; x < outSize.w; ++x) {
      uint64_t c[3] = {0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const uint32_t* p = rows.data() + (size_t(tap.first) + k) * size_t(outSize.w) * 3 + x * 3;
        for (int ch = 0; ch < 3; ++ch) c[ch] += uint64_t(p[ch]) * tap.weights[k];
      }
      // Back from 8.8 x 16.16, rounded.
      auto channel = [](uint64_t v) {
        return uint32_t(std::min<uint64_t>((v + (1u << 23)) >> 24, 255));
      };
      o[x] = channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
    }
  }
}

}  // namespace host
