// Where the picture goes in a window: at 4:3 whatever the mode's own size (text mode's
// 720 x 400 included), at a whole multiple of 640 x 480 where one fits, else as large as
// fits; centred, with black borders. Every mode fills the same screen area.
#pragma once

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

}  // namespace host
