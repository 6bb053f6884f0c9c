#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/romfont.h"
#include "platform/vga.h"

namespace pc {
namespace {

Regs dos(Machine& m, Regs r) {
  m.intr(0x21, r);
  return r;
}

Regs call(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.es = es;
  return dos(m, r);
}

// Walks the chain from the first block: every block 'M' but the last 'Z', ending at A000h.
std::vector<std::pair<uint16_t, uint16_t>> chain(const Machine& m) {
  std::vector<std::pair<uint16_t, uint16_t>> blocks;  // (owner, size)
  uint32_t segment = Dos::kFirstMcb;
  for (int guard = 0; guard < 1000; ++guard) {
    const uint32_t at = segment << 4;
    const uint8_t kind = m.peek8(at);
    blocks.push_back({m.peek16(at + 1), m.peek16(at + 3)});
    segment += m.peek16(at + 3) + 1u;
    if (kind == 'Z') {
      EXPECT_EQ(segment, Dos::kMemoryTop);
      return blocks;
    }
    EXPECT_EQ(kind, 'M');
  }
  ADD_FAILURE() << "the chain does not end";
  return blocks;
}

TEST(DosMemory, TheProgramStartsWithAllOfConventionalMemory) {
  Machine m;
  const auto blocks = chain(m);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first, m.dos().programPsp());
  EXPECT_EQ(blocks[0].second, Dos::kMemoryTop - m.dos().programPsp());
  // Nothing is free until the program shrinks its block.
  const Regs r = call(m, 0x4800, 1);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, Dos::kInsufficientMemory);
  EXPECT_EQ(r.bx, 0);
}

TEST(DosMemory, AllocateFreeResizeAndExhaustionOverTheChain) {
  Machine m;
  const uint16_t psp = m.dos().programPsp();
  ASSERT_FALSE(call(m, 0x4A00, 0x1000, psp).carry);  // shrink to 64 KB
  const uint16_t freeAll = Dos::kMemoryTop - psp - 0x1000 - 1;
  EXPECT_EQ(m.dos().largestFreeBlock(), freeAll);

  const Regs a = call(m, 0x4800, 0x2000);
  ASSERT_FALSE(a.carry);
  EXPECT_EQ(a.ax, psp + 0x1000 + 1);  // right after the program's block, past its own MCB
  const Regs b = call(m, 0x4800, 0x0100);
  ASSERT_FALSE(b.carry);
  EXPECT_EQ(chain(m).size(), 4u);

  // Too much: fails, and reports the largest block that would fit.
  Regs r = call(m, 0x4800, 0xF000);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, Dos::kInsufficientMemory);
  EXPECT_EQ(r.bx, freeAll - 0x2000 - 1 - 0x0100 - 1);

  // Resize: shrinking frees the tail; growing past the next block in use fails with the
  // room there is.
  EXPECT_FALSE(call(m, 0x4A00, 0x1000, a.ax).carry);
  r = call(m, 0x4A00, 0x3000, a.ax);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, Dos::kInsufficientMemory);
  EXPECT_EQ(r.bx, 0x2000);  // its own 1000h and the 0FFFh freed after it, with that MCB
  EXPECT_FALSE(call(m, 0x4A00, 0x2000, a.ax).carry);

  // Free: a block that is not one fails; the real ones coalesce back into one free block.
  r = call(m, 0x4900, 0, uint16_t(a.ax + 5));
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, Dos::kInvalidBlock);
  EXPECT_FALSE(call(m, 0x4900, 0, a.ax).carry);
  EXPECT_FALSE(call(m, 0x4900, 0, b.ax).carry);
  EXPECT_EQ(chain(m).size(), 2u);
  EXPECT_EQ(m.dos().largestFreeBlock(), freeAll);
  r = call(m, 0x4900, 0, b.ax);  // freed twice
  EXPECT_TRUE(r.carry);
}

TEST(DosMemory, AllocatingEveryLastParagraph) {
  Machine m;
  ASSERT_FALSE(call(m, 0x4A00, 0x0100, m.dos().programPsp()).carry);
  const uint16_t all = m.dos().largestFreeBlock();
  const Regs r = call(m, 0x4800, all);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(m.dos().freeParagraphs(), 0u);
  EXPECT_TRUE(call(m, 0x4800, 1).carry);
  EXPECT_FALSE(call(m, 0x4900, 0, r.ax).carry);
  EXPECT_EQ(m.dos().largestFreeBlock(), all);
}

TEST(DosServices, EachFunctionNumberReachesItsServiceAndAnUnknownOneFails) {
  Machine m;
  EXPECT_EQ(call(m, 0x3000).ax, 0x0005);  // version 5.0
  EXPECT_EQ(call(m, 0x6200).bx, Dos::kProgramPsp);
  Regs out;
  out.ax = 0x0200;
  out.dx = 'T';
  EXPECT_FALSE(dos(m, out).carry);
  EXPECT_EQ(m.peek8(Vga::kTextBuffer), 'T');
  // Functions this DOS does not have, below, between and above the ones it has.
  for (const int ax : {0x0000, 0x0100, 0x0A00, 0x3C00, 0x4B00, 0x6300, 0xFF00}) {
    SCOPED_TRACE(ax);
    const Regs r = call(m, uint16_t(ax));
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 1);  // invalid function
  }
  EXPECT_EQ(m.peek8(Vga::kTextBuffer + 2), ' ');  // and none of them printed anything
}

TEST(Vectors, GetSetRestoreAndDirectTableAccess) {
  Machine m;
  const FarPtr bios = m.vector(0x08);
  // Function 35h returns what the table holds at 4 x 8.
  Regs r = call(m, 0x3508);
  EXPECT_EQ((FarPtr{r.bx, r.es}), bios);
  EXPECT_EQ(m.peek16(0x20), bios.offset);
  EXPECT_EQ(m.peek16(0x22), bios.segment);
  // Function 25h sets it; the four bytes change in place.
  const FarPtr mine = m.installHandler(0x2000, "mine", [](Regs&) {});
  r = {};
  r.ax = 0x2508;
  r.ds = mine.segment;
  r.dx = mine.offset;
  dos(m, r);
  EXPECT_EQ(m.peek16(0x20), mine.offset);
  EXPECT_EQ(m.peek16(0x22), mine.segment);
  r = call(m, 0x3508);
  EXPECT_EQ((FarPtr{r.bx, r.es}), mine);
  // Restored, the BIOS clock counts again.
  r = {};
  r.ax = 0x2508;
  r.ds = bios.segment;
  r.dx = bios.offset;
  dos(m, r);
  const uint32_t before = m.bios().tickCount();
  m.waitUntil(m.now() + kPicosPerSecond);
  EXPECT_NEAR(m.bios().tickCount() - before, 18, 1);
}

TEST(Vectors, AHandlerChainingToTheSavedVectorLeavesTheBiosClockRunning) {
  Machine m;
  const FarPtr saved = m.vector(0x08);
  int mine = 0;
  m.setVector(0x08, m.installHandler(0x2000, "chain", [&](Regs& r) {
    ++mine;
    m.callFar(saved, r);  // the BIOS handler counts the tick and sends the EOI
  }));
  m.waitUntil(10 * kPicosPerSecond);
  EXPECT_NEAR(mine, 182, 1);
  EXPECT_EQ(m.bios().tickCount(), uint32_t(mine));
}

TEST(Vectors, JumpingWhereNoCodeIsCrashesTheRunNamingTheCodeThatJumped) {
  // From the program's own code, and from inside installed code (after a handler that
  // returned normally): the message names the innermost code running.
  struct Case {
    bool fromHandler;
    const char* from;
  };
  for (const Case c : {Case{false, "from the program's own code"}, Case{true, "from wild one"}}) {
    Machine m;
    m.setVector(0x60, FarPtr{0x1234, 0x5000});
    const FarPtr tame = m.installHandler(0x2000, "tame one", [](Regs&) {});
    const FarPtr wild = m.installHandler(0x2000, "wild one", [&](Regs& r) {
      m.callFar(tame, r);
      m.intr(0x60, r);
    });
    testing::internal::CaptureStderr();
    const RunEnded ended = m.run([&] {
      Regs r;
      if (c.fromHandler) {
        m.callFar(wild, r);
      } else {
        m.intr(0x60, r);
      }
    });
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended.why, RunEnded::Why::Crash);
    EXPECT_NE(message.find("jump to 5000:1234, where no code is installed, " + std::string(c.from)),
              std::string::npos)
        << message;
  }
}

std::string screenRow(const Machine& m, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col) s += char(m.peek8(Vga::kTextBuffer + (row * 80 + col) * 2));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void print(Machine& m, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) m.poke8(0x7000 + uint32_t(i), uint8_t(text[i]));
  Regs r;
  r.ax = 0x0900;
  r.ds = 0x0700;
  r.dx = 0;
  dos(m, r);
}

TEST(VideoBios, PointsToTheRomFontWhichWritesDoNotChange) {
  Machine m;
  Regs r;
  r.ax = 0x1130;
  r.bx = 0x0600;  // the 8x16 font
  m.intr(0x10, r);
  EXPECT_EQ(r.cx, 16);
  const uint32_t at = linearAddress(r.es, r.bp);
  std::vector<uint8_t> font(256 * 16);
  m.peekBlock(at, font);
  EXPECT_TRUE(std::ranges::equal(font, romFont()));
  m.poke8(at + 'A' * 16 + 4, 0x5A);  // ROM
  EXPECT_EQ(m.peek8(at + 'A' * 16 + 4), romFont()['A' * 16 + 4]);
}

TEST(Teletype, PrintsWithCarriageReturnLineFeedAndBell) {
  Machine m;
  print(m, "Hello\r\nW\x07orld\rX$ignored");
  EXPECT_EQ(screenRow(m, 0), "Hello");
  EXPECT_EQ(screenRow(m, 1), "Xorld");
  EXPECT_EQ(m.bios().bellCount(), 1);
  EXPECT_EQ(m.vga().cursorRow(), 1);
  EXPECT_EQ(m.vga().cursorColumn(), 1);
  // The attribute of the cells stays as the mode set left it.
  EXPECT_EQ(m.peek8(Vga::kTextBuffer + 1), 0x07);
}

TEST(Teletype, ScrollsUpAtTheBottomAndWrapsLongLines) {
  Machine m;
  for (int i = 0; i < 25; ++i) print(m, "line " + std::to_string(i) + "\r\n$");
  // 25 lines and a final line feed: line 0 has scrolled off, the bottom row is blank.
  EXPECT_EQ(screenRow(m, 0), "line 1");
  EXPECT_EQ(screenRow(m, 23), "line 24");
  EXPECT_EQ(screenRow(m, 24), "");
  EXPECT_EQ(m.vga().cursorRow(), 24);
  print(m, std::string(85, 'x') + "$");
  EXPECT_EQ(screenRow(m, 23), std::string(80, 'x'));
  EXPECT_EQ(screenRow(m, 24), "xxxxx");
}

TEST(Teletype, ModeSetClearsTheScreenAndHomesTheCursor) {
  Machine m;
  print(m, "text\r\n$");
  Regs r;
  r.ax = 0x0003;
  m.intr(0x10, r);
  EXPECT_EQ(screenRow(m, 0), "");
  EXPECT_EQ(m.vga().cursorRow(), 0);
  EXPECT_EQ(m.vga().cursorColumn(), 0);
}

TEST(BiosKeyboard, ServiceReturnsKeysAndFunction0CFlushesFirst) {
  Machine m;
  // A key typed before the call is flushed; the one typed after is returned, without echo.
  m.keyboard().press(*keyByName("q"));
  m.keyboard().release(*keyByName("q"));
  m.waitUntil(m.now() + 50 * kPicosPerMilli);
  EXPECT_TRUE(m.bios().keyWaiting());
  m.schedule(m.now() + 200 * kPicosPerMilli, [&] { m.keyboard().press(*keyByName("y")); });
  const Regs r = call(m, 0x0C07);
  EXPECT_EQ(r.al(), 'y');
  EXPECT_EQ(screenRow(m, 0), "");
  EXPECT_GE(m.now(), 200 * kPicosPerMilli);
  // int 16h function 0 gives scan code and character; extended keys give no character.
  m.keyboard().release(*keyByName("y"));
  m.keyboard().press(*keyByName("f2"));
  Regs k;
  k.ax = 0x0000;
  m.intr(0x16, k);
  EXPECT_EQ(k.ax, 0x3C00);
}

// A script types its text with the keys keyForCharacter names: each printable character, '@'
// once left out among them, comes back from the BIOS as itself, with its key's scan code.
TEST(BiosKeyboard, EveryPrintableCharacterIsTypedByItsKey) {
  Machine m;
  const KeyCode shift = *keyByName("lshift");
  std::string typed, read;
  for (char c = ' '; c <= '~'; ++c) {
    typed += c;
    const auto key = keyForCharacter(c);
    if (!key) continue;
    if (key->shift) m.keyboard().press(shift);
    m.keyboard().press(key->key);
    m.keyboard().release(key->key);
    if (key->shift) m.keyboard().release(shift);
    m.waitUntil(m.now() + 20 * kPicosPerMilli);
    Regs k;
    k.ax = 0x0000;
    m.intr(0x16, k);
    EXPECT_EQ(k.ah(), key->key.make) << c;
    read += char(k.al());
  }
  EXPECT_EQ(read, typed);
}

TEST(BiosKeyboard, PauseHoldsTheProgramUntilTheNextKeyWhileTheClockRuns) {
  Machine m;
  m.keyboard().sendBytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});  // Pause, pressed and released
  m.schedule(2 * kPicosPerSecond, [&] { m.keyboard().press(*keyByName("b")); });
  // The program's next wait is where the keyboard interrupt comes, and it returns only after
  // the pause.
  m.waitUntil(100 * kPicosPerMilli);
  EXPECT_GE(m.now(), 2 * kPicosPerSecond);
  EXPECT_FALSE(m.bios().paused());
  EXPECT_NEAR(m.bios().tickCount(), 36, 1);
  EXPECT_FALSE(m.bios().keyWaiting());  // the key that ended the pause is dropped
  m.keyboard().release(*keyByName("b"));
  m.keyboard().press(*keyByName("c"));
  m.waitUntil(m.now() + 50 * kPicosPerMilli);
  Regs k;
  k.ax = 0x0100;
  m.intr(0x16, k);
  EXPECT_FALSE(k.zero);
  EXPECT_EQ(k.al(), 'c');
}

TEST(BiosKeyboard, CtrlBreakFlushesTheBufferAndCallsInt1B) {
  Machine m;
  int breaks = 0;
  m.setVector(0x1B, m.installHandler(0x2000, "break", [&](Regs&) { ++breaks; }));
  m.keyboard().press(*keyByName("x"));
  m.keyboard().press(*keyByName("lctrl"));
  m.keyboard().sendBytes({0xE0, 0x46, 0xE0, 0xC6});  // Ctrl+Pause is Break
  m.waitUntil(100 * kPicosPerMilli);
  EXPECT_EQ(breaks, 1);
  Regs k;
  k.ax = 0x0000;
  m.intr(0x16, k);
  EXPECT_EQ(k.ax, 0x0000);  // the x is gone; Break leaves a zero word
  EXPECT_FALSE(m.bios().keyWaiting());
}

TEST(BiosKeyboard, CtrlAltDelReboots) {
  Machine m;
  const RunEnded ended = m.run([&] {
    m.keyboard().press(*keyByName("lctrl"));
    m.keyboard().press(*keyByName("lalt"));
    m.keyboard().press(*keyByName("del"));
    m.waitUntil(kPicosPerSecond);
  });
  EXPECT_EQ(ended.why, RunEnded::Why::Reboot);
}

}  // namespace
}  // namespace pc
