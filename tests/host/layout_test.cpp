#include "host/layout.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace host
