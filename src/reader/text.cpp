// Text pages drawn glyph by glyph into plane 3, with the text-colour fades, the page
// counter and the highlight of the selected menu item.
#include <array>

#include "platform/ports.h"
#include "reader/reader.h"

namespace tarv {

namespace {
constexpr uint32_t kTextArea = 7680;  // line 96
constexpr uint8_t kFirstTextColour = 14;
constexpr int kPulseSteps = 16;
constexpr uint32_t kPageDigit = 36474;   // line 455, byte column 74
constexpr uint32_t kPagesDigit = 36476;  // line 455, byte column 76
}  // namespace

void Reader::drawGlyphLines(uint8_t code, int firstLine, int count, uint32_t offset) {
  for (int line = 0; line < count; ++line) {
    writeFrameBuffer(offset + uint32_t(line) * 80, assets_.font[code * 16 + firstLine + line]);
  }
}

void Reader::drawTextPage(std::span<const uint8_t> page) {
  fadeTextOut();
  // A row of text is built line by line in a buffer and moved into plane 3 in one go.
  std::array<uint8_t, 16 * 80> lines;
  for (uint32_t row = 0; row < 20; ++row) {
    for (uint32_t column = 0; column < 80; ++column) {
      const uint8_t code = page[row * 80 + column];
      for (uint32_t line = 0; line < 16; ++line) {
        lines[line * 80 + column] = assets_.font[code * 16 + line];
      }
    }
    writeFrameBuffer(kTextArea + row * 1280, lines);
  }
  if (state.readerMode == ReaderMode::Menu) {
    state.articlePage = state.menuPage;
    state.lastPage = uint16_t(assets_.menuPageCount - 1);
  }
  drawPageCounter();
  fadeTextIn();
}

void Reader::drawPageCounter() {
  drawGlyphLines(uint8_t(0x31 + state.articlePage), 2, 12, kPageDigit);
  drawGlyphLines(uint8_t(0x31 + state.lastPage), 2, 12, kPagesDigit);
}

void Reader::fadeTextOut() {
  for (int step = kPulseSteps - 1; step >= 0; --step) {
    machine_.out8(pc::kDacWriteIndex, kFirstTextColour);
    waitRetrace();
    for (int i = 0; i < 6; ++i) machine_.out8(pc::kDacData, assets_.pulseTable[step * 6 + i]);
  }
}

void Reader::fadeTextIn() {
  for (int step = 0; step < kPulseSteps; ++step) {
    machine_.out8(pc::kDacWriteIndex, kFirstTextColour);
    waitRetrace();
    for (int i = 0; i < 6; ++i) machine_.out8(pc::kDacData, assets_.pulseTable[step * 6 + i]);
  }
}

void Reader::drawLabel(uint8_t pattern) {
  const uint16_t item = state.currentItem;
  const uint32_t start = assets_.itemScreenOffsets[item];
  const uint8_t* label = assets_.itemLabels.data() + assets_.itemLabelOffsets[item];
  for (uint32_t k = 0; k < assets_.itemLabelLengths[item]; ++k) {
    for (uint32_t line = 0; line < 16; ++line) {
      writeFrameBuffer(start + k + line * 80,
                       uint8_t(assets_.font[label[k] * 16 + line] ^ pattern));
    }
  }
}

void Reader::highlightItem() { drawLabel(0xFF); }

void Reader::unhighlightItem() { drawLabel(0x00); }

}  // namespace tarv
