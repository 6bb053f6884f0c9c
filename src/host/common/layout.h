// Where the picture goes in a window: at 4:3 whatever the mode's own size (text mode's
// 720 x 400 included), at a whole multiple of 640 x 480 where one fits, else as large as
// fits; centred, with black borders. Every mode fills the same screen area. Also the size
// the window opens at, and the resampling of a picture to a size that is no whole multiple.
#pragma once

#include <cstdint>
#include <span>

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);
// Where the picture goes in the web page's screen area (in device pixels), which may be a
// phone's in either orientation or a desktop's window: at 4:3, a whole multiple of 640 x 480
// where at least two fit, else as large as fits (filling the width in portrait, the height
// in landscape), which is resampled by area; centred.
Rect pagePictureRect(int areaWidth, int areaHeight);

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The window's inner size at opening: the largest whole multiple of 640 x 480 that fits the
// desktop's usable area with the window's frame above and below it (the few pixels of a
// frame at the sides are left to the window manager), or, on a desktop smaller than that,
// the largest 4:3 size that fits.
Size openingSize(Size usable, int frameHeight);
// The smallest the window may become: the picture's own 640 x 480, unless the desktop is
// smaller (then the opening size).
Size minimumSize(Size usable, int frameHeight);

// Resamples 0x00RRGGBB pixels by area averaging: each output pixel is the mean of the source
// area it covers, so below 1x no column or line is dropped, and a fraction above 1x blends
// only at the pixels' edges.
void areaResample(std::span<const uint32_t> source, Size sourceSize, std::span<uint32_t> out,
                  Size outSize);

}  // namespace host
