// The display part of the reader program: planar drawing into mode 12h, palettes scaled by
// the brightness, fades and retrace timing, the title sequence and the main screen. It is the
// lowest part: it uses the machine and the issue's assets, nothing of the reader or the
// shell, and offers them what is public here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/cpu.h"
#include "resources/assets.h"
#include "resources/lzw.h"

namespace tarv {

class Display {
 public:
  void setMapMask(uint8_t mask);
  void selectPlane(int plane);
  void waitRetrace();
  void waitFrames(int n);
  void uploadPalette(std::span<const uint8_t> palette);
  void fadePalette(std::span<const uint8_t> palette, uint16_t firstLevel, uint16_t lastLevel);
  void copyFullWidthBlock(std::span<const uint8_t> image, uint16_t lines, uint16_t destination);
  void copyRectangle(std::span<const uint8_t> image, uint16_t width, uint16_t lines,
                     uint16_t destination);
  void restoreRectangle(uint16_t width, uint16_t lines, uint16_t destination);
  void copySinglePlane(std::span<const uint8_t> plane, uint16_t width, uint16_t lines,
                       uint16_t destination);
  void runTitleSequence();
  void composeMainScreen();

  // The issue the program shows.
  const IssueAssets& assets() const { return assets_; }

  // ---- The display's program-wide records, readable by tests.
  uint16_t brightness = 0;
  std::array<uint8_t, 48> scaledPalette{};

 protected:
  Display(pc::Cpu& machine, const IssueAssets& assets) : machine_(machine), assets_(assets) {}
  ~Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  void writeFrameBuffer(uint32_t offset, uint8_t value);
  // A run of bytes from `offset` on, in one string move.
  void writeFrameBuffer(uint32_t offset, std::span<const uint8_t> bytes);

  pc::Cpu& machine_;
  const IssueAssets& assets_;
  LzwWorkArea lzwWorkArea_;  // the decoder's, for the title here and the reader's articles
};

}  // namespace tarv
