#include "layout.h"

#include <algorithm>

namespace host {

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  // The mode's size at 4:3: the width kept, the height from it (640 x 480, 720 x 540).
  const int baseW = pictureWidth;
  const int baseH = pictureWidth * 3 / 4;
  Rect r;
  if (baseW <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return r;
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
