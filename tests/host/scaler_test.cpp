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

}  // namespace
}  // namespace host
