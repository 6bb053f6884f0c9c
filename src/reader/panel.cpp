// The control panel's buttons and key caps, shown pressed while their keys' handlers work.
#include "reader/reader.h"

namespace tarv {

namespace {
constexpr uint16_t kButtonWidth = 7, kButtonLines = 30, kButtonBytes = 840;
constexpr uint16_t kKeyCapWidth = 2, kKeyCapLines = 13, kKeyCapBytes = 104;
// Frame-buffer offsets in the order Left, Right, Up, Down, Esc, Enter.
constexpr uint16_t kButtonOffsets[6] = {35202, 35210, 35218, 35226, 35234, 35242};
// F1 to F4: two columns, F1 above F2 and F3 above F4.
constexpr uint16_t kKeyCapOffsets[4] = {35250, 36610, 35259, 36619};
}  // namespace

void Reader::pressButton(Button button) {
  const int b = int(button);
  copyRectangle(assets_.pressedButtons.subspan(size_t(b) * kButtonBytes, kButtonBytes),
                kButtonWidth, kButtonLines, kButtonOffsets[b]);
}

void Reader::releaseButton(Button button) {
  restoreRectangle(kButtonWidth, kButtonLines, kButtonOffsets[int(button)]);
}

void Reader::pressKeyCap(int n) {
  copyRectangle(assets_.keyCapImages.subspan(size_t(n - 1) * kKeyCapBytes, kKeyCapBytes),
                kKeyCapWidth, kKeyCapLines, kKeyCapOffsets[n - 1]);
}

void Reader::releaseKeyCap(int n) {
  restoreRectangle(kKeyCapWidth, kKeyCapLines, kKeyCapOffsets[n - 1]);
}

}  // namespace tarv
