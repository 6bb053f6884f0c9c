#include "host/common/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

TEST(Layout, PictureIsFourByThreeAtWholeMultiplesWhereTheyFit) {
  struct Case {
    int windowW, windowH, pictureW, pictureH;
    Rect expected;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {1400, 1000, 640, 480, {60, 20, 1280, 960}},   // 2x fits, centred
      {1920, 1080, 640, 480, {320, 60, 1280, 960}},  // wide screen: borders left and right
      {1279, 960, 640, 480, {319, 240, 640, 480}},   // 2x just misses: 1x
      {500, 500, 640, 480, {0, 62, 500, 375}},       // smaller than 1x: as large as fits
      // Text mode fills the same screen as the graphics mode would.
      {720, 540, 720, 400, {40, 30, 640, 480}},
      {1280, 960, 720, 400, {0, 0, 1280, 960}},
      {1920, 1080, 720, 400, {320, 60, 1280, 960}},
      {640, 480, 720, 400, {0, 0, 640, 480}},
      {0, 0, 640, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictureRect(c.windowW, c.windowH, c.pictureW, c.pictureH), c.expected)
        << c.windowW << "x" << c.windowH << " showing " << c.pictureW << "x" << c.pictureH;
  }
}

TEST(Layout, ThePagesPictureIsAWholeMultipleWhereTwoFitElseAsLargeAsFits) {
  struct Case {
    int areaW, areaH;
    Rect expected;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},      // 2x exactly
      {1400, 1000, {60, 20, 1280, 960}},   // 2x, centred
      {2000, 1500, {40, 30, 1920, 1440}},  // 3x
      {1366, 732, {195, 0, 976, 732}},     // a desktop below its bar: the height filled
      {1279, 960, {0, 0, 1279, 959}},      // 2x just misses: as large as fits
      {640, 480, {0, 0, 640, 480}},        // 1x exactly
      {500, 364, {7, 0, 485, 363}},        // smaller than 1x
      {1080, 2000, {0, 595, 1080, 810}},   // a phone upright: the width filled
      {2400, 986, {560, 13, 1280, 960}},   // the phone on its side, two fit
      {2400, 900, {600, 0, 1200, 900}},    // ... not quite: the height filled
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pagePictureRect(c.areaW, c.areaH), c.expected) << c.areaW << "x" << c.areaH;
  }
}

TEST(Layout, TheWindowOpensAtTheLargestWholeMultipleTheDesktopHolds) {
  struct Case {
    Size usable;
    int frame;
    Size opening, minimum;
  };
  const Case cases[] = {
      {{1280, 1024}, 30, {1280, 960}, {640, 480}},  // the frame above fits in the 64 spare lines
      {{1280, 1000}, 50, {640, 480}, {640, 480}},   // with a taller frame 2x no longer fits
      {{1920, 1050}, 30, {1280, 960}, {640, 480}},
      {{2560, 1600}, 40, {1920, 1440}, {640, 480}},
      {{640, 480}, 0, {640, 480}, {640, 480}},
      // A desktop smaller than the picture: as large as fits, and no larger minimum.
      {{800, 500}, 20, {640, 480}, {640, 480}},
      {{400, 300}, 20, {373, 279}, {373, 279}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h));
    EXPECT_EQ(openingSize(c.usable, c.frame), c.opening);
    EXPECT_EQ(minimumSize(c.usable, c.frame), c.minimum);
  }
}

// One pixel column of white on black every `period` columns, 640 x 480.
std::vector<uint32_t> columns(int period) {
  std::vector<uint32_t> p(640 * 480, 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; x += period) p[size_t(y * 640 + x)] = 0xFFFFFF;
  }
  return p;
}

TEST(Layout, BelowOneTimesEveryColumnStillShows) {
  // Thin strokes, as in the banner's letters: at 0.6x each must leave a mark where it was,
  // in proportion to the area it covers, none dropped and none doubled.
  const std::vector<uint32_t> source = columns(5);
  std::vector<uint32_t> out(384 * 288);
  areaResample(source, {640, 480}, out, {384, 288});
  uint64_t total = 0;
  for (int x = 0; x < 384; ++x) total += out[size_t(100 * 384 + x)] & 0xFF;
  // 128 white columns of 0.6 output pixels each: 76.8 pixels' worth of white along a line.
  EXPECT_NEAR(double(total) / 255, 128 * 0.6, 1.0);
  for (int stroke = 0; stroke < 640; stroke += 5) {
    const int x = stroke * 384 / 640;
    EXPECT_GT(out[size_t(100 * 384 + x)] & 0xFF, 60u) << "column " << stroke << " lost";
  }
  // A flat picture stays flat, at any size.
  const std::vector<uint32_t> grey(640 * 480, 0x808080);
  std::vector<uint32_t> small(333 * 250);
  areaResample(grey, {640, 480}, small, {333, 250});
  for (uint32_t p : small) ASSERT_EQ(p, 0x808080u);
}

}  // namespace
}  // namespace host
