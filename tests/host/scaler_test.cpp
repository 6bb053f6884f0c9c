#include "host/common/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace host {
namespace {

pc::Vga::Picture pattern(int width, int height, uint32_t salt) {
  pc::Vga::Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint32_t(i * 2654435761u) ^ salt;
  return p;
}

TEST(PictureScaler, ChangedRowsScaledAloneMatchAWholeScaling) {
  struct Case {
    int width, height, outWidth, outHeight;
  };
  // Text mode to 4:3, whole multiples, and below 1x.
  for (const Case c : {Case{720, 400, 1280, 960}, Case{640, 480, 1280, 960},
                       Case{640, 480, 640, 480}, Case{720, 400, 400, 300}}) {
    SCOPED_TRACE(std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight));
    pc::Vga::Picture picture = pattern(c.width, c.height, 0);
    PictureScaler pieces;
    const pc::Vga::Rows first = pieces.update(picture, {}, c.outWidth, c.outHeight);
    EXPECT_EQ(first.top, 0);  // a new size draws everything
    EXPECT_EQ(first.bottom, c.outHeight);
    // Rows 48 to 63 change; only the scaled rows they cover are drawn again.
    const pc::Vga::Picture changed = pattern(c.width, c.height, 0x00ABCDEF);
    for (int y = 48; y < 64; ++y) {
      std::copy_n(&changed.pixels[size_t(y * c.width)], c.width,
                  &picture.pixels[size_t(y * c.width)]);
    }
    const pc::Vga::Rows rows = pieces.update(picture, {48, 64}, c.outWidth, c.outHeight);
    EXPECT_NEAR(rows.top, 48 * c.outHeight / c.height, 1);
    EXPECT_NEAR(rows.bottom, 64 * c.outHeight / c.height, 1);
    PictureScaler whole;
    whole.update(picture, {}, c.outWidth, c.outHeight);
    EXPECT_TRUE(pieces.pixels() == whole.pixels());
    // The same steps into a caller's pixels, whose rows lie further apart, draw the same.
    const size_t pitch = size_t(c.outWidth) + 7;
    std::vector<uint32_t> window(pitch * size_t(c.outHeight), 0xDEADBEEF);
    PictureScaler into;
    into.update(pattern(c.width, c.height, 0), {}, c.outWidth, c.outHeight, {window.data(), pitch});
    into.update(picture, {48, 64}, c.outWidth, c.outHeight, {window.data(), pitch});
    for (int y = 0; y < c.outHeight; ++y) {
      ASSERT_TRUE(std::equal(&window[size_t(y) * pitch],
                             &window[size_t(y) * pitch + size_t(c.outWidth)],
                             &whole.pixels()[size_t(y) * size_t(c.outWidth)]))
          << "row " << y;
      ASSERT_EQ(window[size_t(y) * pitch + size_t(c.outWidth)], 0xDEADBEEF) << "row " << y;
    }
    // Every source column and row still shows at a whole multiple: pixels are squares.
    if (c.outWidth % c.width == 0) {
      const int k = c.outWidth / c.width;
      EXPECT_EQ(whole.pixels()[size_t(k * 3)], picture.pixels[3]);
      EXPECT_EQ(whole.pixels()[size_t(k * 3 + k - 1)], picture.pixels[3]);
    }
  }
}

// Area averaging the slow way, in floating point: each scaled pixel's byte is the mean of
// that byte over the source rectangle it covers, weighted by the part of each source pixel
// inside it.
uint32_t areaMean(const pc::Vga::Picture& p, int outW, int outH, int x, int y) {
  const double sx = double(p.width) / outW, sy = double(p.height) / outH;
  double sums[4] = {0, 0, 0, 0};
  for (int j = int(y * sy); j < p.height && j < (y + 1) * sy; ++j) {
    const double h = std::min<double>(j + 1, (y + 1) * sy) - std::max<double>(j, y * sy);
    for (int i = int(x * sx); i < p.width && i < (x + 1) * sx; ++i) {
      const double w = std::min<double>(i + 1, (x + 1) * sx) - std::max<double>(i, x * sx);
      const uint32_t px = p.pixels[size_t(j * p.width + i)];
      for (int lane = 0; lane < 4; ++lane) sums[lane] += ((px >> (8 * lane)) & 0xFF) * w * h;
    }
  }
  uint32_t out = 0;
  for (int lane = 0; lane < 4; ++lane) out |= uint32_t(sums[lane] / (sx * sy) + 0.5) << (8 * lane);
  return out;
}

TEST(AreaScaler, EveryPixelIsTheMeanOfTheAreaItCoversAndChangedRowsAloneMatchTheWhole) {
  struct Case {
    int width, height, outWidth, outHeight;
  };
  // Below 1x (a 500 x 400 window), between 1x and 2x (1366 x 768, a phone's width), text
  // mode's 720 x 400 to 4:3 above and below 1x, and a tiny size where a scaled pixel takes
  // many rows.
  for (const Case c :
       {Case{640, 480, 485, 363}, Case{640, 480, 976, 732}, Case{640, 480, 1081, 810},
        Case{720, 400, 912, 684}, Case{720, 400, 485, 363}, Case{640, 480, 40, 30}}) {
    SCOPED_TRACE(std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight));
    // A canvas's pixels, R, G, B and an alpha of 255, which must stay 255.
    pc::Vga::Picture picture = pattern(c.width, c.height, 0);
    for (uint32_t& px : picture.pixels) px |= 0xFF000000u;
    AreaScaler pieces;
    const pc::Vga::Rows first =
        pieces.update(picture.pixels, {c.width, c.height}, {}, {c.outWidth, c.outHeight});
    EXPECT_EQ(first.top, 0);  // a new size draws everything
    EXPECT_EQ(first.bottom, c.outHeight);
    for (int y = 0; y < c.outHeight; y += 7) {
      for (int x = 0; x < c.outWidth; x += 5) {
        const uint32_t got = pieces.pixels()[size_t(y * c.outWidth + x)];
        const uint32_t want = areaMean(picture, c.outWidth, c.outHeight, x, y);
        for (int lane = 0; lane < 4; ++lane) {
          ASSERT_NEAR(int((got >> (8 * lane)) & 0xFF), int((want >> (8 * lane)) & 0xFF), 1)
              << "pixel " << x << "," << y << " byte " << lane;
        }
      }
    }
    // Rows 48 to 63 change: only the scaled rows whose area reaches them are drawn again,
    // and the picture is what a whole resampling of the new one gives.
    for (int y = 48; y < 64; ++y) {
      for (int x = 0; x < c.width; ++x) picture.pixels[size_t(y * c.width + x)] ^= 0x00ABCDEF;
    }
    const pc::Vga::Rows rows =
        pieces.update(picture.pixels, {c.width, c.height}, {48, 64}, {c.outWidth, c.outHeight});
    EXPECT_EQ(rows.top, 48 * c.outHeight / c.height);
    EXPECT_EQ(rows.bottom, (64 * c.outHeight + c.height - 1) / c.height);
    AreaScaler whole;
    whole.update(picture.pixels, {c.width, c.height}, {}, {c.outWidth, c.outHeight});
    EXPECT_TRUE(pieces.pixels() == whole.pixels());
  }
}

}  // namespace
}  // namespace host
