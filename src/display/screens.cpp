// The title sequence and the composition of the main screen, both drawn while the palette
// is black and faded in afterwards.
#include <vector>

#include "display/display.h"

namespace tarv {

namespace {
// The title is 58 of the 80 bytes in a screen row, so starting at byte 11 leaves 11 free on either
// side.
constexpr uint16_t kTitleRowBytes = 58;
constexpr uint16_t kTitleRows = 480;
constexpr uint16_t kTitleColumn = 11;
constexpr size_t kTitleScratchBytes = 64000;
constexpr uint16_t kArtWidth = 23, kArtLines = 216;
constexpr uint16_t kLeftArtOffset = 11372, kRightArtOffset = 11405;
constexpr uint16_t kFieldOffset = 6000, kFieldBytes = 28800;
constexpr uint16_t kFrameOffset = 34400, kFrameLines = 50;
constexpr uint16_t kBannerLines = 80;
constexpr int kTitleHoldFrames = 210;
}  // namespace

void Display::runTitleSequence() {
  brightness = 0;
  uploadPalette(assets_.titlePalette);
  // The scratch area lives only while the title is drawn.
  std::vector<uint8_t> titleScratch(kTitleScratchBytes, 0);
  // Only planes 0 and 1 are written, through one scratch buffer that the second plane's data
  // reuses.
  for (int plane = 0; plane < 2; ++plane) {
    lzwDecode(lzwWorkArea_, assets_.titlePlanes[plane], titleScratch);
    selectPlane(plane);
    for (uint16_t row = 0; row < kTitleRows; ++row) {
      for (uint16_t x = 0; x < kTitleRowBytes; ++x) {
        writeFrameBuffer(kTitleColumn + row * 80u + x, titleScratch[row * kTitleRowBytes + x]);
      }
    }
  }
  titleScratch.clear();
  titleScratch.shrink_to_fit();
  fadePalette(assets_.titlePalette, 1, 32);
  waitFrames(kTitleHoldFrames);
  // Level 32 was full brightness, so the way down starts at 31. The last upload is at level 1, and
  // the palette goes fully black only with the next upload at brightness 0.
  fadePalette(assets_.titlePalette, 31, 1);
}

void Display::composeMainScreen() {
  brightness = 0;
  uploadPalette(assets_.mainPalette);
  setMapMask(0x0F);
  for (uint32_t b = 0; b < 38400; ++b) writeFrameBuffer(b, 0);
  selectPlane(0);
  const size_t panelBytes = size_t(kArtWidth) * kArtLines;
  copySinglePlane(assets_.backgroundArt.subspan(0, panelBytes), kArtWidth, kArtLines,
                  kLeftArtOffset);
  copySinglePlane(assets_.backgroundArt.subspan(panelBytes, panelBytes), kArtWidth, kArtLines,
                  kRightArtOffset);
  // Mask 6 opens planes 1 and 2 only, so the fill leaves the art in plane 0 intact.
  setMapMask(6);
  for (uint32_t b = 0; b < kFieldBytes; ++b) writeFrameBuffer(kFieldOffset + b, 0xFF);
  // The field covers rows 75 to 434 and so overlaps the frame (from row 430) and the banner (rows
  // 0 to 79). Both must be drawn after it.
  copyFullWidthBlock(assets_.frameImage, kFrameLines, kFrameOffset);
  copyFullWidthBlock(assets_.bannerImage, kBannerLines, 0);
  setMapMask(8);
}

}  // namespace tarv
