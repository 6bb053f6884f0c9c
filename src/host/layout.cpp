#include "host/layout.h"

#include <algorithm>

namespace host {

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  // Every mode fills the same 4:3 screen, as on a monitor: text mode's 720 x 400 is shown
  // where 640 x 480 is, so the prompt and the farewell screen are as large as the pages.
  const int baseW = 640;
  const int baseH = 480;
  Rect r;
  if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return r;
  const int k = std::min(windowWidth / baseW, windowHeight / baseH);
  if (k >= 1) {
    r.w = baseW * k;
    r.h = baseH * k;
  } else {
    r.w = std::min(windowWidth, windowHeight * 4 / 3);
    r.h = r.w * 3 / 4;
  }
  r.x = (windowWidth - r.w) / 2;
  r.y = (windowHeight - r.h) / 2;
  return r;
}

}  // namespace host
