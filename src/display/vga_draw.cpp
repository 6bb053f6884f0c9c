// Planar drawing, palette upload scaled by brightness, fades and retrace timing.
#include "display/display.h"
#include "platform/ports.h"

namespace tarv {

namespace {
constexpr uint32_t kFrameBuffer = 0xA0000;
using pc::kDacData;
using pc::kDacWriteIndex;
using pc::kInputStatus;
using pc::kMapMaskRegister;
using pc::kRetraceBit;
using pc::kSequencerIndex;
constexpr uint16_t kFramePosition = 34400;  // where the control-panel frame starts
constexpr uint16_t kFramePlaneBytes = 4000;
}  // namespace

void Display::writeFrameBuffer(uint32_t offset, uint8_t value) {
  machine_.poke8(kFrameBuffer + offset, value);
}

void Display::writeFrameBuffer(uint32_t offset, std::span<const uint8_t> bytes) {
  machine_.pokeBlock(kFrameBuffer + offset, bytes);
}

void Display::setMapMask(uint8_t mask) {
  // The sequencer's index in the low byte, the mask in the high byte: one word out.
  machine_.out16(kSequencerIndex, uint16_t(kMapMaskRegister | ((mask & 0x0F) << 8)));
}

void Display::selectPlane(int plane) { setMapMask(uint8_t(1 << plane)); }

void Display::waitRetrace() {
  // Wait out a retrace in progress, then for the next one to begin.
  while (machine_.in8(kInputStatus) & kRetraceBit) {
  }
  while (!(machine_.in8(kInputStatus) & kRetraceBit)) {
  }
}

void Display::waitFrames(int n) {
  for (int i = 0; i < n; ++i) waitRetrace();
}

void Display::uploadPalette(std::span<const uint8_t> palette) {
  for (size_t c = 0; c < scaledPalette.size(); ++c) {
    scaledPalette[c] = uint8_t(uint16_t(palette[c] * brightness) >> 5);
  }
  machine_.out8(kDacWriteIndex, 0);
  waitRetrace();
  for (uint8_t component : scaledPalette) machine_.out8(kDacData, component);
}

void Display::fadePalette(std::span<const uint8_t> palette, uint16_t firstLevel,
                          uint16_t lastLevel) {
  // Counted by levels rather than by comparing the level with the last one: a fade down to
  // level 0 steps past it to 0xFFFF, which an unsigned comparison would never see.
  const int step = firstLevel <= lastLevel ? 1 : -1;
  const int levels = (lastLevel - firstLevel) * step + 1;
  brightness = firstLevel;
  for (int i = 0; i < levels; ++i) {
    uploadPalette(palette);
    brightness = uint16_t(brightness + step);
  }
}

void Display::copyFullWidthBlock(std::span<const uint8_t> image, uint16_t lines,
                                 uint16_t destination) {
  const size_t planeBytes = size_t(80) * lines;
  for (int i = 0; i < 4; ++i) {  // stored plane 3 first
    selectPlane(3 - i);
    writeFrameBuffer(destination, image.subspan(i * planeBytes, planeBytes));
  }
}

void Display::copyRectangle(std::span<const uint8_t> image, uint16_t width, uint16_t lines,
                            uint16_t destination) {
  waitRetrace();
  const size_t planeBytes = size_t(width) * lines;
  for (int i = 0; i < 4; ++i) {
    selectPlane(3 - i);
    for (uint16_t row = 0; row < lines; ++row) {
      writeFrameBuffer(destination + row * 80u, image.subspan(i * planeBytes + row * width, width));
    }
  }
  setMapMask(8);
}

void Display::restoreRectangle(uint16_t width, uint16_t lines, uint16_t destination) {
  waitRetrace();
  const std::span<const uint8_t> frame = assets_.frameImage;
  const uint32_t source = destination - kFramePosition;
  for (int i = 0; i < 4; ++i) {
    selectPlane(3 - i);
    for (uint16_t row = 0; row < lines; ++row) {
      writeFrameBuffer(destination + row * 80u,
                       frame.subspan(i * kFramePlaneBytes + source + row * 80u, width));
    }
  }
  setMapMask(8);
}

void Display::copySinglePlane(std::span<const uint8_t> plane, uint16_t width, uint16_t lines,
                              uint16_t destination) {
  for (uint16_t row = 0; row < lines; ++row) {
    writeFrameBuffer(destination + row * 80u, plane.subspan(size_t(row) * width, width));
  }
}

}  // namespace tarv
