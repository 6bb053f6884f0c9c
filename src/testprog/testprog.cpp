/*
 * Runs a small DOS program on the given machine, driving it through interrupts, ports and memory
 * writes. Set-up has a fixed order: the program segment comes first, because the handler and two
 * scratch areas are placed in it, then the font, the keyboard hook, the video mode and a black
 * palette that hides the drawing until the fade. After that the interrupt handler passes bytes to
 * the main loop through latch_, which the loop empties after each retrace. A cursor key changes
 * selected_ and redraws the whole card in pixels_, from which the planes are written anew.
 */
#include "testprog/testprog.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace testprog {

namespace {
constexpr int kWidth = 640, kHeight = 480, kBytesPerLine = 80;
constexpr uint32_t kFrameBuffer = 0xA0000;

// Sixteen colours, red, green, blue, 0 to 63 each.
constexpr std::array<uint8_t, 48> kPalette = {
    0,  0,  8,  8,  12, 40, 10, 36, 16, 12, 40, 44, 44, 12, 16, 40, 16, 40, 52, 36, 10, 48, 48, 52,
    20, 22, 30, 24, 32, 63, 24, 60, 28, 20, 60, 60, 63, 28, 28, 63, 30, 63, 63, 60, 24, 63, 63, 63,
};
constexpr uint8_t kBackground = 0, kFrame = 15, kTitle = 14, kText = 11, kHighlight = 15;

// Tiles: a 4 x 4 grid of the 16 colours.
constexpr int kTileW = 96, kTileH = 46, kTileGap = 14;
// The four columns and three gaps take 426 pixels of the 640, so the grid starts at x = 107 with
// equal margins.
constexpr int kGridX = (kWidth - 4 * kTileW - 3 * kTileGap) / 2, kGridY = 176;

class TestProgram {
 public:
  explicit TestProgram(pc::Cpu& m) : m_(m), pixels_(kWidth * kHeight, kBackground) {}

  void run() {
    findProgramSegment();
    loadFont();
    hookKeyboard();
    setMode(0x12);
    setIdentityPaletteMap();
    brightness_ = 0;
    uploadPalette();  // black while the picture is drawn
    drawCard();
    fade(0, 32);
    for (;;) {
      waitRetrace();
      const uint8_t key = takeKey();
      // Digit keys 1 to 9 send 0x02 to 0x0A, so the return code is the scan code less one. An
      // empty latch gives 0, which matches no key and just waits for the next frame.
      const uint8_t make = key & 0x7F;
      if (key & 0x80 || key == 0xE0) continue;  // break codes and the extended prefix
      if (make == 0x01) return farewell();
      if (make >= 0x02 && make <= 0x0A) return end(make - 1);
      int dx = 0, dy = 0;
      if (make == 0x48) dy = -1;
      if (make == 0x50) dy = 1;
      if (make == 0x4B) dx = -1;
      if (make == 0x4D) dx = 1;
      if (dx || dy) {
        // Row and column wrap separately, and the added 4 keeps the remainder from going negative:
        // left from tile 4 (row 1, column 0) gives column 3, tile 7.
        selected_ = ((selected_ / 4 + dy + 4) % 4) * 4 + (selected_ % 4 + dx + 4) % 4;
        drawCard();
      }
    }
  }

 private:
  // ---- DOS and BIOS
  pc::Regs intr(uint8_t n, pc::Regs r) {
    m_.intr(n, r);
    return r;
  }

  // The program's image starts right after its 256-byte PSP.
  void findProgramSegment() {
    pc::Regs r;
    r.ax = 0x6200;
    programSegment_ = uint16_t(intr(0x21, r).bx + 0x10);
  }

  // The video BIOS's 8x16 font, copied from where int 10h function 1130h points.
  void loadFont() {
    pc::Regs r;
    // With BH = 6 the call returns the 8x16 font's address in ES:BP. The copy lets text() draw
    // glyphs at any scale in graphics mode.
    r.ax = 0x1130;
    r.bx = 0x0600;
    r = intr(0x10, r);
    m_.peekBlock(pc::linearAddress(r.es, r.bp), font_);
  }

  void hookKeyboard() {
    pc::Regs r;
    r.ax = 0x3509;
    r = intr(0x21, r);
    savedKeyboard_ = pc::FarPtr{r.bx, r.es};
    const pc::FarPtr handler =
        m_.installHandler(programSegment_, "test keyboard", [this](pc::Regs&) {
          // The old handler is not called, so this one must read the byte and send the end of
          // interrupt itself; without that the interrupt controller would hold back further keys.
          // It captures this, so the vector has to be restored before the object goes away.
          latch_ = m_.in8(pc::kKeyboardDataPort);
          m_.out8(pc::kPicCommandPort, pc::kEndOfInterrupt);
        });
    r = {};
    r.ax = 0x2509;
    r.ds = handler.segment;
    r.dx = handler.offset;
    intr(0x21, r);
  }

  void unhookKeyboard() {
    pc::Regs r;
    r.ax = 0x2509;
    r.ds = savedKeyboard_.segment;
    r.dx = savedKeyboard_.offset;
    intr(0x21, r);
  }

  uint8_t takeKey() {
    // With interrupts off, no key can arrive between the read and the clear and be wiped out
    // unseen.
    m_.cli();
    const uint8_t key = latch_;
    latch_ = 0;
    m_.sti();
    return key;
  }

  void setMode(uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    intr(0x10, r);
  }

  // The attribute registers map colour n to DAC register n (and the overscan to 0).
  void setIdentityPaletteMap() {
    // The 17-byte table borrows the start of the program segment. Without it the BIOS's default
    // mapping sends some colours to DAC registers beyond the 16 that uploadPalette fills.
    const uint16_t segment = programSegment_;
    for (int i = 0; i < 17; ++i) m_.poke8(pc::linearAddress(segment, uint16_t(i)), uint8_t(i & 15));
    m_.poke8(pc::linearAddress(segment, 16), 0);
    pc::Regs r;
    r.ax = 0x1002;
    r.es = segment;
    r.dx = 0;
    intr(0x10, r);
  }

  void end(int code) {
    // The vector goes back before DOS ends the program, so that no later key reaches this handler.
    // After farewell() this merely writes the same saved address again.
    unhookKeyboard();
    pc::Regs r;
    r.ax = uint16_t(0x4C00 | code);
    intr(0x21, r);
  }

  void farewell() {
    fade(31, 1);
    unhookKeyboard();
    setMode(3);
    // DOS function 09h prints up to the dollar sign, which is not shown itself.
    const std::string_view text = "Virtual PC test program: goodbye.\r\n$";
    const uint16_t segment = programSegment_;
    for (size_t i = 0; i < text.size(); ++i) {
      m_.poke8(pc::linearAddress(segment, uint16_t(i)), uint8_t(text[i]));
    }
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = segment;
    r.dx = 0;
    intr(0x21, r);
    end(0);
  }

  // ---- VGA
  void waitRetrace() {
    // Waiting out a retrace already under way and then for the next makes each call return at the
    // start of one, so callers advance at most one step a frame.
    while (m_.in8(pc::kInputStatus) & pc::kRetraceBit) {
    }
    while (!(m_.in8(pc::kInputStatus) & pc::kRetraceBit)) {
    }
  }

  void uploadPalette() {
    std::array<uint8_t, 48> scaled;
    // Brightness 32 gives the full value and 16 half of it: 63 * 16 >> 5 is 31. The scaling is
    // done before the wait so that the retrace is left for the port writes.
    for (size_t i = 0; i < scaled.size(); ++i)
      scaled[i] = uint8_t((kPalette[i] * brightness_) >> 5);
    m_.out8(pc::kDacWriteIndex, 0);
    waitRetrace();
    for (uint8_t c : scaled) m_.out8(pc::kDacData, c);
  }

  void fade(int from, int to) {
    const int step = to >= from ? 1 : -1;
    // Both ends are uploaded, one level per retrace, so 0 to 32 takes 33 uploads. The end is
    // tested after the upload, which lets one loop serve both directions.
    for (brightness_ = from;; brightness_ += step) {
      uploadPalette();
      if (brightness_ == to) break;
    }
  }

  // ---- Drawing: the card is composed as colour numbers, then written plane by plane.
  void fill(int x, int y, int w, int h, uint8_t colour) {
    // There is no clipping: callers must keep the rectangle inside the 640 x 480 picture.
    for (int row = y; row < y + h; ++row) {
      for (int col = x; col < x + w; ++col) pixels_[row * kWidth + col] = colour;
    }
  }

  void box(int x, int y, int w, int h, int thickness, uint8_t colour) {
    fill(x, y, w, thickness, colour);
    fill(x, y + h - thickness, w, thickness, colour);
    fill(x, y, thickness, h, colour);
    fill(x + w - thickness, y, thickness, h, colour);
  }

  void text(int x, int y, std::string_view s, int scale, uint8_t colour) {
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t ch = uint8_t(s[i]);
      for (int line = 0; line < 16; ++line) {
        // Each glyph is 16 bytes, one per line, with the leftmost pixel in the top bit. Every set
        // pixel becomes a square of scale by scale.
        const uint8_t bits = font_[ch * 16 + line];
        for (int bit = 0; bit < 8; ++bit) {
          if (bits & (0x80 >> bit)) {
            fill(x + int(i) * 8 * scale + bit * scale, y + line * scale, scale, scale, colour);
          }
        }
      }
    }
  }

  void centred(int y, std::string_view s, int scale, uint8_t colour) {
    text((kWidth - int(s.size()) * 8 * scale) / 2, y, s, scale, colour);
  }

  void drawCard() {
    std::fill(pixels_.begin(), pixels_.end(), kBackground);
    box(0, 0, kWidth, kHeight, 4, kFrame);
    // Stripes of every colour along the top and bottom edges.
    for (int i = 0; i < 16; ++i) {
      fill(8 + i * 39, 12, 39, 12, uint8_t(i));
      fill(8 + i * 39, kHeight - 24, 39, 12, uint8_t(15 - i));
    }
    centred(44, "TARVENDEL", 5, kTitle);
    centred(128, "virtual PC test card", 2, kText);
    for (int i = 0; i < 16; ++i) {
      const int x = kGridX + (i % 4) * (kTileW + kTileGap);
      const int y = kGridY + (i / 4) * (kTileH + kTileGap);
      fill(x, y, kTileW, kTileH, uint8_t(i));
      if (i == 0) box(x, y, kTileW, kTileH, 1, 8);  // the black tile gets an outline
      // The highlight stands 6 pixels out and is 3 thick, which leaves 3 pixels of background
      // around the tile and stays within the 14-pixel gap.
      if (i == selected_) box(x - 6, y - 6, kTileW + 12, kTileH + 12, 3, kHighlight);
    }
    centred(kHeight - 56, "arrows move   1-9 end with that code   Esc quits", 1, kText);
    writePlanes();
  }

  void writePlanes() {
    // Clear all four planes at once through the map mask, then write each plane alone.
    m_.out16(pc::kSequencerIndex, 0x0F00 | pc::kMapMaskRegister);
    for (uint32_t offset = 0; offset < kBytesPerLine * kHeight; ++offset) {
      m_.poke8(kFrameBuffer + offset, 0);
    }
    for (int plane = 0; plane < 4; ++plane) {
      m_.out16(pc::kSequencerIndex, uint16_t(((1 << plane) << 8) | pc::kMapMaskRegister));
      for (int offset = 0; offset < kBytesPerLine * kHeight; ++offset) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
          // Bit n of a colour number belongs to plane n, so colour 5 sets its pixel in planes 0
          // and 2. Zero bytes are skipped below because the planes were just cleared.
          if (pixels_[offset * 8 + bit] & (1 << plane)) byte |= uint8_t(0x80 >> bit);
        }
        if (byte) m_.poke8(kFrameBuffer + uint32_t(offset), byte);
      }
    }
    m_.out16(pc::kSequencerIndex, 0x0800 | pc::kMapMaskRegister);  // plane 3, where text would go
  }

  pc::Cpu& m_;
  uint16_t programSegment_ = 0;
  std::array<uint8_t, 256 * 16> font_{};
  std::vector<uint8_t> pixels_;
  pc::FarPtr savedKeyboard_;
  uint8_t latch_ = 0;  // the last byte from the keyboard, 0 when taken
  // The range is 0 for black to 32 for full colour.
  int brightness_ = 0;
  int selected_ = 5;
};
}  // namespace

void run(pc::Cpu& machine) {
  TestProgram program(machine);
  program.run();
}

}  // namespace testprog
