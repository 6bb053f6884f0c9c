#include "host/common/layout.h"

#include <algorithm>

#include "host/common/scaler.h"

namespace host {

namespace {
constexpr int kBaseW = 640;
constexpr int kBaseH = 480;

// The 4:3 screen in an area: whole multiples of 640 x 480 from `leastMultiple` up, else as
// large as fits, centred.
Rect fitScreen(int areaWidth, int areaHeight, int leastMultiple) {
  Rect r;
  if (areaWidth <= 0 || areaHeight <= 0) return r;
  const int k = std::min(areaWidth / kBaseW, areaHeight / kBaseH);
  if (k >= leastMultiple) {
    r.w = kBaseW * k;
    r.h = kBaseH * k;
  } else {
    r.w = std::min(areaWidth, areaHeight * 4 / 3);
    r.h = r.w * 3 / 4;
  }
  r.x = (areaWidth - r.w) / 2;
  r.y = (areaHeight - r.h) / 2;
  return r;
}

}  // namespace

Rect pictureRect(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  // Every mode fills the same 4:3 screen, as on a monitor: text mode's 720 x 400 is shown
  // where 640 x 480 is, so the prompt and the farewell screen are as large as the pages.
  if (pictureWidth <= 0 || pictureHeight <= 0) return Rect{};
  return fitScreen(windowWidth, windowHeight, 1);
}

Rect pagePictureRect(int areaWidth, int areaHeight) {
  // At 1x, on a screen that holds more, the picture would leave most of it empty.
  return fitScreen(areaWidth, areaHeight, 2);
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
  if (out.size() < size_t(std::max(outSize.w, 0)) * size_t(std::max(outSize.h, 0))) return;
  AreaScaler scaler;
  if (scaler.update(source, sourceSize, {0, sourceSize.h}, outSize).empty()) return;
  std::copy(scaler.pixels().begin(), scaler.pixels().end(), out.begin());
}

}  // namespace host
