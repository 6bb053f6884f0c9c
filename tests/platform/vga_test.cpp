#include "platform/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine.h"

namespace pc {
namespace {

void setMode(Machine& m, uint8_t mode) {
  Regs r;
  r.ax = mode;
  m.intr(0x10, r);
}

// The program's retrace wait: out of a retrace that may be in progress, then into the next.
void waitRetrace(Machine& m) {
  while (m.in8(0x3DA) & 8) {
  }
  while (!(m.in8(0x3DA) & 8)) {
  }
}

TEST(VgaTiming, FrameRatesRetracePulseAndFramesShown) {
  struct Case {
    uint8_t mode;
    double framesPerSecond;
    int width, height;
  };
  for (const Case c : {Case{0x12, 59.94, 640, 480}, Case{0x03, 70.09, 720, 400}}) {
    SCOPED_TRACE(int(c.mode));
    Machine m;
    setMode(m, c.mode);
    int listened = 0;
    m.vga().setFrameListener([&] { ++listened; });
    const uint64_t before = m.vga().framesShown();
    m.waitUntil(m.now() + 10 * kPicosPerSecond);
    const uint64_t shown = m.vga().framesShown() - before;
    EXPECT_NEAR(double(shown), c.framesPerSecond * 10, 1.0);
    EXPECT_EQ(uint64_t(listened), shown);
    EXPECT_NEAR(double(kPicosPerSecond) / double(m.vga().framePeriod()), c.framesPerSecond, 0.01);
    // Two lines of the mode's frame make the pulse that bit 3 shows.
    const Time line = m.vga().framePeriod() / (c.mode == 0x12 ? 525 : 449);
    EXPECT_NEAR(double(m.vga().retraceLength()), double(2 * line), 2.0);
    EXPECT_EQ(m.vga().shownPicture().width, c.width);
    EXPECT_EQ(m.vga().shownPicture().height, c.height);
  }
}

TEST(VgaTiming, RetraceWaitReturnsAtTheStartOfTheNextPulse) {
  // However the program got to its wait, it returns at the start of the next retrace, and a
  // wait begun during a pulse waits for the following one.
  struct Case {
    const char* name;
    Time delayAfterFirstWait;  // virtual time spent elsewhere before the second wait
    int framesLater;           // where the second wait returns, in frames after the first
  };
  Machine probe;
  setMode(probe, 0x12);
  const Time frame = probe.vga().framePeriod();
  const Time pulse = probe.vga().retraceLength();
  for (const Case c : {Case{"at once", 0, 1}, Case{"still in the pulse", pulse / 2, 1},
                       Case{"mid-frame", frame / 2, 1},
                       // The wait's first read ends one bus cycle after it begins: just before
                       // the next pulse, or already in it (then the wait runs to the one after).
                       Case{"just before the next", frame - 2 * Machine::kPortCycle, 1},
                       Case{"reading into the next", frame - 1, 2},
                       Case{"a frame and a half", frame + frame / 2, 2}}) {
    SCOPED_TRACE(c.name);
    Machine m;
    setMode(m, 0x12);
    waitRetrace(m);
    const Time first = m.now();
    ASSERT_EQ(first, m.vga().frameStart(m.vga().frameAt(first)));
    if (c.delayAfterFirstWait) m.waitUntil(first + c.delayAfterFirstWait);
    waitRetrace(m);
    EXPECT_EQ(m.now(), m.vga().frameStart(m.vga().frameAt(first) + c.framesLater));
  }
}

TEST(VgaTiming, RetraceBitIsSetOnlyDuringThePulse) {
  Machine m;
  setMode(m, 0x12);
  waitRetrace(m);
  const Time start = m.now();
  struct Sample {
    Time at;
    bool inRetrace;
  };
  const Time pulse = m.vga().retraceLength();
  for (const Sample s : {Sample{start + pulse / 2, true}, Sample{start + pulse + 1, false},
                         Sample{start + m.vga().framePeriod() / 2, false}}) {
    m.waitUntil(s.at);
    EXPECT_EQ((m.in8(0x3DA) & 8) != 0, s.inRetrace) << "at " << s.at - start;
  }
}

TEST(VgaPlanes, MapMaskChoosesThePlanesAWriteReplaces) {
  struct Case {
    uint8_t mask;
    bool sixteenBit;  // one word to 3C4h, or index and data as two bytes
  };
  for (const Case c : {Case{0x01, true}, Case{0x02, false}, Case{0x05, true}, Case{0x08, false},
                       Case{0x0F, true}, Case{0x00, true}}) {
    SCOPED_TRACE(int(c.mask));
    Machine m;
    setMode(m, 0x12);
    m.out16(0x3C4, 0x0F02);
    m.poke8(0xA0000 + 1234, 0x11);  // every plane holds 11h
    if (c.sixteenBit) {
      m.out16(0x3C4, uint16_t(c.mask << 8 | 0x02));
    } else {
      m.out8(0x3C4, 0x02);
      m.out8(0x3C5, c.mask);
    }
    EXPECT_EQ(m.vga().mapMask(), c.mask);
    m.poke8(0xA0000 + 1234, 0xC3);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(m.vga().plane(p)[1234], (c.mask >> p) & 1 ? 0xC3 : 0x11) << "plane " << p;
      EXPECT_EQ(m.vga().plane(p)[1233], 0) << "plane " << p;
    }
  }
}

TEST(VgaPlanes, PixelColourTakesBitNFromPlaneN) {
  Machine m;
  setMode(m, 0x12);
  for (int p = 0; p < 4; ++p) {
    m.out16(0x3C4, uint16_t((1 << p) << 8 | 0x02));
    m.poke8(0xA0000 + 80 * 10, uint8_t(0x80 >> p));  // line 10: pixel p gets colour 1 << p
  }
  for (int i = 0; i < 16; ++i) m.vga().setAttribute(i, uint8_t(i));
  m.out8(0x3C8, 0);
  for (int i = 0; i < 16; ++i) {  // DAC register i: red i, green 2i, blue 3i
    m.out8(0x3C9, uint8_t(i));
    m.out8(0x3C9, uint8_t(2 * i));
    m.out8(0x3C9, uint8_t(3 * i));
  }
  m.waitUntil(m.now() + m.vga().framePeriod() * 2);
  const Vga::Picture& picture = m.vga().shownPicture();
  for (int p = 0; p < 4; ++p) {
    const uint32_t i = 1u << p;
    const uint32_t expected = (i * 255 / 63) << 16 | (2 * i * 255 / 63) << 8 | (3 * i * 255 / 63);
    EXPECT_EQ(picture.pixels[10 * 640 + p], expected) << "plane " << p;
  }
  EXPECT_EQ(picture.pixels[10 * 640 + 4], 0u);
}

TEST(VgaDac, WriteIndexAutoIncrementsAndWraps) {
  Machine m;
  // Index 254: six bytes fill 254 and 255, the next three wrap to register 0.
  m.out8(0x3C8, 254);
  for (uint8_t v = 1; v <= 9; ++v) m.out8(0x3C9, v);
  EXPECT_EQ(m.vga().dac(254, 0), 1);
  EXPECT_EQ(m.vga().dac(254, 2), 3);
  EXPECT_EQ(m.vga().dac(255, 0), 4);
  EXPECT_EQ(m.vga().dac(0, 0), 7);
  EXPECT_EQ(m.vga().dac(0, 2), 9);
  EXPECT_EQ(m.vga().dacWriteIndex(), 1);
  // A new index starts again at red, even in the middle of a colour.
  m.out8(0x3C8, 20);
  m.out8(0x3C9, 50);
  m.out8(0x3C8, 30);
  m.out8(0x3C9, 60);
  m.out8(0x3C9, 61);
  m.out8(0x3C9, 62);
  EXPECT_EQ(m.vga().dac(20, 0), 50);
  EXPECT_EQ(m.vga().dac(30, 0), 60);
  EXPECT_EQ(m.vga().dac(30, 2), 62);
  // Components keep six bits.
  m.out8(0x3C8, 40);
  m.out8(0x3C9, 0xFF);
  EXPECT_EQ(m.vga().dac(40, 0), 0x3F);
}

TEST(VgaPicture, APaletteWrittenJustAfterTheRetraceStartsIsShownInThatFrame) {
  Machine m;
  setMode(m, 0x12);
  m.out16(0x3C4, 0x0102);
  m.poke8(0xA0000, 0x80);  // pixel 0 has colour 1
  for (int i = 0; i < 16; ++i) m.vga().setAttribute(i, uint8_t(i));
  std::vector<uint32_t> firstPixelAtFrameEnd;
  m.vga().setFrameListener(
      [&] { firstPixelAtFrameEnd.push_back(m.vga().shownPicture().pixels[0]); });
  waitRetrace(m);
  firstPixelAtFrameEnd.clear();
  m.out8(0x3C8, 1);
  for (uint8_t v : std::initializer_list<uint8_t>{63, 0, 0}) m.out8(0x3C9, v);
  waitRetrace(m);  // the frame end lies between the two retrace starts
  m.out8(0x3C8, 1);
  for (uint8_t v : std::initializer_list<uint8_t>{0, 63, 0}) m.out8(0x3C9, v);
  waitRetrace(m);
  EXPECT_EQ(firstPixelAtFrameEnd, (std::vector<uint32_t>{0xFF0000, 0x00FF00}));
}

TEST(VgaPicture, ShownVersionCountsOnlyChangedFrames) {
  Machine m;
  setMode(m, 0x12);
  m.waitUntil(m.now() + m.vga().framePeriod() * 3);
  const uint64_t still = m.vga().shownVersion();
  m.waitUntil(m.now() + m.vga().framePeriod() * 5);
  EXPECT_EQ(m.vga().shownVersion(), still);
  m.out16(0x3C4, 0x0F02);
  m.poke8(0xA0000 + 500, 0xFF);
  m.waitUntil(m.now() + m.vga().framePeriod() * 5);
  EXPECT_EQ(m.vga().shownVersion(), still + 1);
}

void waitFrames(Machine& m, int frames) { m.waitUntil(m.now() + m.vga().framePeriod() * frames); }

TEST(VgaPicture, ChangedRowsFollowWhatTheWritesChanged) {
  using Rows = Vga::Rows;
  auto rowsOf = [](Rows r) { return std::make_pair(r.top, r.bottom); };
  Machine m;
  setMode(m, 0x12);
  m.out16(0x3C4, 0x0F02);
  waitFrames(m, 2);
  EXPECT_EQ(rowsOf(m.vga().takeChangedRows()), std::make_pair(0, 480));  // the mode set
  EXPECT_TRUE(m.vga().takeChangedRows().empty());
  // Bytes on lines 100 and 300: the rows between are taken as one range.
  m.poke8(0xA0000 + 80 * 100 + 5, 0x81);
  m.poke8(0xA0000 + 80 * 300 + 79, 0x18);
  waitFrames(m, 1);
  EXPECT_EQ(rowsOf(m.vga().takeChangedRows()), std::make_pair(100, 301));
  // The same value again, a change undone within the frame, and memory past the visible
  // lines change nothing that is shown.
  const uint64_t version = m.vga().shownVersion();
  m.poke8(0xA0000 + 80 * 100 + 5, 0x81);
  m.poke8(0xA0000 + 80 * 200, 0xFF);
  m.poke8(0xA0000 + 80 * 200, 0x00);
  m.poke8(0xA0000 + Vga::kPlaneBytes + 10, 0xFF);
  waitFrames(m, 2);
  EXPECT_EQ(m.vga().shownVersion(), version);
  EXPECT_TRUE(m.vga().takeChangedRows().empty());
  // A colour changes every row.
  m.out8(0x3C8, 0);
  for (uint8_t v : std::initializer_list<uint8_t>{10, 20, 30}) m.out8(0x3C9, v);
  waitFrames(m, 1);
  EXPECT_EQ(rowsOf(m.vga().takeChangedRows()), std::make_pair(0, 480));

  // Text mode: a character on row 10, then the cursor's blink on row 3 alone.
  setMode(m, 0x03);
  Regs cursor;
  cursor.ax = 0x0200;
  cursor.dx = 0x0300;
  m.intr(0x10, cursor);
  waitFrames(m, 1);
  m.vga().takeChangedRows();
  m.poke8(0xB8000 + 10 * 160 + 4, 'x');
  waitFrames(m, 1);
  EXPECT_EQ(rowsOf(m.vga().takeChangedRows()), std::make_pair(160, 176));
  const uint64_t before = m.vga().shownVersion();
  waitFrames(m, 8);
  EXPECT_EQ(m.vga().shownVersion(), before + 1);
  EXPECT_EQ(rowsOf(m.vga().takeChangedRows()), std::make_pair(48, 64));
}

TEST(VgaPicture, APictureDrawnInPiecesEqualsOneDrawnAtOnce) {
  for (const uint8_t mode : {uint8_t(0x12), uint8_t(0x03)}) {
    SCOPED_TRACE(int(mode));
    // One machine changes the picture over many frames, another takes the end state at once.
    Machine pieces, once;
    setMode(pieces, mode);
    setMode(once, mode);
    pieces.out16(0x3C4, 0x0F02);
    once.out16(0x3C4, 0x0F02);
    uint32_t seed = 1;
    for (int step = 0; step < 40; ++step) {
      for (int i = 0; i < 50; ++i) {
        seed = seed * 1103515245 + 12345;
        const uint32_t at = mode == 0x12 ? (seed >> 8) % Vga::kPlaneBytes : (seed >> 8) % 4000;
        const uint32_t base = mode == 0x12 ? 0xA0000 : 0xB8000;
        const uint8_t value = uint8_t(seed >> 24);
        pieces.out16(0x3C4, uint16_t(((seed >> 4) & 0x0F) << 8 | 0x02));
        once.out16(0x3C4, uint16_t(((seed >> 4) & 0x0F) << 8 | 0x02));
        pieces.poke8(base + at, value);
        once.poke8(base + at, value);
      }
      waitFrames(pieces, 1);
      pieces.vga().shownPicture();
    }
    waitFrames(once, 40);
    // The frame counts match, so text mode's blink and cursor phases do too.
    ASSERT_EQ(pieces.vga().frameAt(pieces.now()), once.vga().frameAt(once.now()));
    EXPECT_TRUE(pieces.vga().shownPicture() == once.vga().shownPicture());
  }
}

TEST(VgaPicture, ABlockWrittenAtOnceEqualsItsBytesWrittenOneByOne) {
  // Blocks that change nothing, change bytes in the middle or at their ends, or reach past
  // the visible lines, under several map masks: the planes, the rows reported changed and
  // the shown versions are those of the same bytes poked one by one.
  struct Case {
    uint8_t mask;
    uint32_t offset, size;
  };
  for (const Case c : {Case{0x08, 7680, 1280}, Case{0x0F, 100, 23}, Case{0x05, 38000, 900},
                       Case{0x02, 38400, 300}, Case{0x0F, 0, 65536}}) {
    SCOPED_TRACE(c.offset);
    Machine block, bytes;
    for (Machine* m : {&block, &bytes}) {
      setMode(*m, 0x12);
      m->out16(0x3C4, 0x0F02);
      for (uint32_t i = 0; i < 65536; i += 3) m->poke8(0xA0000 + i, uint8_t(i / 3));
      waitFrames(*m, 1);
      m->vga().takeChangedRows();
      m->out16(0x3C4, uint16_t(c.mask << 8 | 0x02));
    }
    // Every third byte as it is, the others new, the first and last few unchanged.
    std::vector<uint8_t> data(c.size);
    for (uint32_t i = 0; i < c.size; ++i) {
      const uint32_t at = c.offset + i;
      const bool keep = at % 3 == 0 || i < 5 || i + 5 >= c.size;
      data[i] = keep ? block.vga().plane(3)[at] : uint8_t(at * 7);
    }
    block.pokeBlock(0xA0000 + c.offset, data);
    for (uint32_t i = 0; i < c.size; ++i) bytes.poke8(0xA0000 + c.offset + i, data[i]);
    waitFrames(block, 1);
    waitFrames(bytes, 1);
    for (int p = 0; p < 4; ++p) {
      EXPECT_TRUE(std::ranges::equal(block.vga().plane(p), bytes.vga().plane(p))) << p;
    }
    const Vga::Rows a = block.vga().takeChangedRows(), b = bytes.vga().takeChangedRows();
    EXPECT_EQ(std::make_pair(a.top, a.bottom), std::make_pair(b.top, b.bottom));
    EXPECT_EQ(block.vga().shownVersion(), bytes.vga().shownVersion());
  }
}

TEST(VgaPicture, TextModeShowsCharactersWithTheNinthColumnForLineGraphics) {
  Machine m;  // starts in mode 3
  // Row 0: a full block (DBh, line graphics: the ninth column repeats) and 'A'.
  m.poke8(0xB8000, 0xDB);
  m.poke8(0xB8001, 0x0F);
  m.poke8(0xB8002, 0xB1);  // a shade outside C0h-DFh: ninth column is background
  m.poke8(0xB8003, 0x0F);
  m.waitUntil(m.now() + m.vga().framePeriod() * 2);
  const Vga::Picture& picture = m.vga().shownPicture();
  ASSERT_EQ(picture.width, 720);
  const uint32_t white = 0xFFFFFF;
  const int line = 8 * 720;  // a line in the middle of the cells
  EXPECT_EQ(picture.pixels[line + 7], white);
  EXPECT_EQ(picture.pixels[line + 8], white);   // ninth column of DBh
  EXPECT_EQ(picture.pixels[line + 9 + 8], 0u);  // ninth column of B1h
}

TEST(VgaPicture, TheCanvasOrderHoldsTheSameColoursAsBytesRgbAndOpaque) {
  // The same screens in both orders, the order changed on a running machine.
  for (const uint8_t mode : {uint8_t(0x03), uint8_t(0x12)}) {
    SCOPED_TRACE(int(mode));
    Machine m;
    setMode(m, mode);
    m.out8(0x3C8, 1);  // DAC 1: a colour whose three components differ
    for (const uint8_t c : {uint8_t(63), uint8_t(32), uint8_t(5)}) m.out8(0x3C9, c);
    if (mode == 0x03) {
      m.poke8(0xB8000, 0xDB);  // a full block in colour 1
      m.poke8(0xB8001, 0x01);
    } else {
      m.out16(0x3C4, 0x0102);  // plane 0 only: colour 1 in the first four pixels
      m.poke8(0xA0000, 0xF0);
    }
    m.waitUntil(m.now() + m.vga().framePeriod() * 2);
    const Vga::Picture rgb = m.vga().shownPicture();
    m.vga().takeChangedRows();
    m.vga().setPixelOrder(Vga::PixelOrder::Rgba);
    // The whole picture counts as changed, and is drawn again in the new order.
    EXPECT_EQ(m.vga().takeChangedRows().bottom, rgb.height);
    const Vga::Picture& rgba = m.vga().shownPicture();
    ASSERT_EQ(rgba.pixels.size(), rgb.pixels.size());
    for (size_t i = 0; i < rgb.pixels.size(); ++i) {
      const uint32_t px = rgb.pixels[i];
      const uint8_t bytes[4] = {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px), 0xFF};
      uint8_t got[4];
      std::memcpy(got, &rgba.pixels[i], 4);
      ASSERT_EQ(std::memcmp(got, bytes, 4), 0) << "pixel " << i;
    }
    EXPECT_EQ(rgb.pixels[0], 0xFF8114u);  // 63, 32 and 5 of 63
  }
}

}  // namespace
}  // namespace pc
