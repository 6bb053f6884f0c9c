#include "platform/bios.h"

#include <algorithm>

#include "platform/pit.h"
#include "platform/ports.h"
#include "platform/romfont.h"
#include "platform/us_keyboard.h"
#include "platform/vga.h"

namespace pc {

namespace {
// ASCII for the make codes 00h-39h: plain and with shift. Zero means no character.
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;

// The video services change the adapter directly, but a VGA BIOS does the same work through
// ports and display memory, one bus cycle an access; the service takes that long, and the
// picture changes when it is done. A mode set programs the misc output register, 5
// sequencer, 25 CRTC (after unlocking them), 9 graphics and 20 attribute registers (index
// and data each), loads 256 DAC colours, clears display memory (16 K words of text; 32 K
// words of each plane with all four enabled) and, in text mode, loads the 8 x 16 font (4096
// bytes into plane 2).
constexpr int kModeRegisterCycles = 1 + 2 * 5 + 2 + 2 * 25 + 2 * 9 + 1 + 2 * 20 + 1;
constexpr int kDacLoadCycles = 1 + 3 * 256;
constexpr int kTextModeMemoryCycles = 16 * 1024 + 4096;
constexpr int kGraphicsModeMemoryCycles = 32 * 1024;
constexpr int kCursorCycles = 4;                         // CRTC 0Eh and 0Fh, index and data each
constexpr int kPaletteRegistersCycles = 1 + 2 * 17 + 1;  // flip-flop reset, 17 pairs, video on
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {
  const uint16_t rom = Machine::kBiosSegment;
  const FarPtr iret = machine_.installHandler(rom, "iret", [](Regs&) {});
  for (int n = 0; n < 256; ++n) machine_.setVector(uint8_t(n), iret);
  machine_.setVector(0x08,
                     machine_.installHandler(rom, "bios clock", [this](Regs& r) { clock(r); }));
  machine_.setVector(0x09, machine_.installHandler(rom, "bios keyboard",
                                                   [this](Regs& r) { keyboardHardware(r); }));
  machine_.setVector(0x10,
                     machine_.installHandler(rom, "bios video", [this](Regs& r) { video(r); }));
  machine_.setVector(0x16, machine_.installHandler(rom, "bios keyboard service",
                                                   [this](Regs& r) { keyboardService(r); }));
  machine_.poke16(kBufferHead, kBufferStart);
  machine_.poke16(kBufferTail, kBufferStart);
  machine_.poke16(kBufferStartPointer, kBufferStart);
  machine_.poke16(kBufferEndPointer, kBufferEnd);
  machine_.poke8(kVideoMode, 3);
  machine_.poke16(kScreenColumns, 80);
  const std::span<const uint8_t> font = romFont();
  std::copy(font.begin(), font.end(), machine_.ram() + kFont8x16.linear());  // ROM: not poked
  machine_.pit().start(0);                                                   // 18.2 ticks a second
}

uint32_t Bios::tickCount() const { return machine_.peek32(kTickCount); }

// ---- int 08h: the time of day, then the end of interrupt.
void Bios::clock(Regs&) {
  uint32_t ticks = machine_.peek32(kTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    machine_.poke8(kMidnightFlag, 1);
  }
  machine_.poke32(kTickCount, ticks);
  Regs user;
  machine_.intr(0x1C, user);
  machine_.out8(kPicCommandPort, kEndOfInterrupt);
}

// ---- int 09h: scan codes into the type-ahead buffer.
void Bios::keyboardHardware(Regs&) {
  const uint8_t code = machine_.in8(kKeyboardDataPort);
  // Pause sends E1 1D 45 when pressed and E1 9D C5 when released; neither is a key.
  if (code == 0xE1) {
    pauseBytesLeft_ = 2;
    machine_.out8(kPicCommandPort, kEndOfInterrupt);
    return;
  }
  if (pauseBytesLeft_ > 0) {
    const bool pressed = --pauseBytesLeft_ == 0 && code == 0x45;
    machine_.out8(kPicCommandPort, kEndOfInterrupt);
    if (pressed && !paused_) holdForPause();
    return;
  }
  if (paused_) {
    // The first key pressed while paused ends the pause and is itself dropped.
    if (code != 0xE0 && !(code & 0x80)) paused_ = false;
    machine_.out8(kPicCommandPort, kEndOfInterrupt);
    return;
  }
  const bool extended = extendedPrefix_;
  extendedPrefix_ = false;
  uint8_t flags = machine_.peek8(kShiftFlags);
  if (code == 0xE0) {
    extendedPrefix_ = true;
  } else {
    const bool isBreak = code & 0x80;
    const uint8_t make = code & 0x7F;
    uint8_t bit = 0;
    if (make == 0x2A && !extended) bit = kLeftShift;
    if (make == 0x36 && !extended) bit = kRightShift;
    if (make == 0x1D) bit = kCtrl;
    if (make == 0x38) bit = kAlt;
    if (make == 0x38 && extended) altGr_ = !isBreak;
    if (bit) {
      flags = isBreak ? uint8_t(flags & ~bit) : uint8_t(flags | bit);
      machine_.poke8(kShiftFlags, flags);
    } else if (!isBreak) {
      if ((flags & kCtrl) && (flags & kAlt) && make == 0x53) {
        machine_.out8(kPicCommandPort, kEndOfInterrupt);
        machine_.terminate(RunEnded::Why::Reboot, 0);
      }
      if ((flags & kCtrl) && make == 0x46) {  // Ctrl-Break
        flushKeyBuffer();
        storeKey(0, 0);
        Regs r;
        machine_.intr(0x1B, r);
      } else {
        const bool shift = flags & (kLeftShift | kRightShift);
        uint8_t ascii = 0;
        if (make < KeyLayout::kKeys && !(extended && make != 0x1C && make != 0x35)) {
          if (make < sizeof(kUsPlain) - 1)
            ascii = uint8_t(shift ? kUsShifted[make] : kUsPlain[make]);
          // The keys of a labelled keyboard's typing area give what they are labelled with.
          const uint8_t labelled = altGr_  ? layout_.altGr[make]
                                   : shift ? layout_.shifted[make]
                                           : layout_.plain[make];
          if (labelled != 0 && !extended) ascii = labelled;
          if ((flags & kCtrl) && ascii >= 'a' && ascii <= 'z') ascii = uint8_t(ascii - 'a' + 1);
          if ((flags & kCtrl) && ascii >= 'A' && ascii <= 'Z') ascii = uint8_t(ascii - 'A' + 1);
        }
        uint8_t scan = make;
        if (make >= 0x3B && make <= 0x44) {
          if (shift) scan = uint8_t(make + 0x19);
          if (flags & kCtrl) scan = uint8_t(make + 0x23);
          if (flags & kAlt) scan = uint8_t(make + 0x2D);
        }
        if (make == 0x57 || make == 0x58) scan = uint8_t(make + 0x2E);  // F11, F12
        if (extended && make == 0x1C) scan = 0xE0;                      // keypad Enter
        const bool known = ascii != 0 || (make >= 0x3B && make <= 0x58 && make != 0x39);
        if (known) storeKey(scan, ascii);
      }
    }
  }
  machine_.out8(kPicCommandPort, kEndOfInterrupt);
}

// As the BIOS does, the keyboard handler itself holds the program: with the end of interrupt
// sent and interrupts enabled, it waits until the next key (the timer goes on meanwhile).
void Bios::holdForPause() {
  paused_ = true;
  machine_.poke8(kPauseFlags, uint8_t(machine_.peek8(kPauseFlags) | kPausedBit));
  machine_.sti();
  machine_.waitFor([this] { return !paused_; });
  machine_.poke8(kPauseFlags, uint8_t(machine_.peek8(kPauseFlags) & ~kPausedBit));
}

void Bios::storeKey(uint8_t scan, uint8_t ascii) {
  const uint16_t tail = machine_.peek16(kBufferTail);
  uint16_t next = uint16_t(tail + 2);
  if (next >= kBufferEnd) next = kBufferStart;
  if (next == machine_.peek16(kBufferHead)) return;  // full: the BIOS beeps and drops it
  machine_.poke16(kDataArea + tail, uint16_t((scan << 8) | ascii));
  machine_.poke16(kBufferTail, next);
}

bool Bios::takeKey(uint16_t& key, bool remove) {
  const uint16_t head = machine_.peek16(kBufferHead);
  if (head == machine_.peek16(kBufferTail)) return false;
  key = machine_.peek16(kDataArea + head);
  if (remove) {
    uint16_t next = uint16_t(head + 2);
    if (next >= kBufferEnd) next = kBufferStart;
    machine_.poke16(kBufferHead, next);
  }
  return true;
}

bool Bios::keyWaiting() const {
  return machine_.peek16(kBufferHead) != machine_.peek16(kBufferTail);
}

void Bios::flushKeyBuffer() { machine_.poke16(kBufferHead, machine_.peek16(kBufferTail)); }

// ---- int 16h
void Bios::keyboardService(Regs& r) {
  machine_.sti();
  uint16_t key = 0;
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      machine_.waitFor([&] { return keyWaiting(); });
      takeKey(key, true);
      r.ax = key;
      break;
    case 0x01:
    case 0x11:
      r.zero = !takeKey(key, false);
      if (!r.zero) r.ax = key;
      break;
    case 0x02:
      r.setAl(machine_.peek8(kShiftFlags));
      break;
    default:
      break;
  }
}

// ---- int 10h
void Bios::video(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      setMode(r.al());
      break;
    case 0x0E:
      teletype(r.al());
      break;
    default:
      videoSettings(r);
      break;
  }
}

void Bios::setMode(uint8_t al) {
  Vga& vga = machine_.vga();
  const uint8_t mode = al & 0x7F;
  const bool keep = (al & 0x80) != 0;
  const int memoryCycles = keep           ? 0
                           : mode == 0x12 ? kGraphicsModeMemoryCycles
                                          : kTextModeMemoryCycles;
  busCycles(kModeRegisterCycles + kDacLoadCycles + memoryCycles);
  vga.setMode(mode, keep);
  machine_.poke8(kVideoMode, vga.mode());
  for (int page = 0; page < 8; ++page) machine_.poke16(kCursorPositions + 2 * page, 0);
  vga.setCursor(0, 0);
}

// The cursor, the palette and the queries, kept out of the video service's line: the web
// edition compiles each function at its first call, and before its prompt the program only
// sets the mode and types.
[[gnu::noinline]] void Bios::videoSettings(Regs& r) {
  Vga& vga = machine_.vga();
  switch (r.ah()) {
    case 0x01:
      machine_.out8(kCrtcIndex, kCursorStartRegister);
      machine_.out8(kCrtcData, r.ch());
      machine_.out8(kCrtcIndex, kCursorEndRegister);
      machine_.out8(kCrtcData, r.cl());
      break;
    case 0x02:
      machine_.poke16(kCursorPositions + 2 * (r.bh() & 7), uint16_t((r.dh() << 8) | r.dl()));
      if (r.bh() == 0) {
        busCycles(kCursorCycles);
        vga.setCursor(r.dh(), r.dl());
      }
      break;
    case 0x03: {
      const uint16_t pos = machine_.peek16(kCursorPositions + 2 * (r.bh() & 7));
      r.dx = pos;
      r.cx = 0x0D0E;
      break;
    }
    case 0x0F:
      r.setAl(vga.mode());
      r.setAh(80);
      r.setBh(0);
      break;
    case 0x10:
      if (r.al() == 0x00) {
        vga.setAttribute(r.bl() & 0x0F, r.bh());
      } else if (r.al() == 0x01) {
        vga.setAttribute(0x11, r.bh());
      } else if (r.al() == 0x02) {
        busCycles(kPaletteRegistersCycles);
        const uint32_t table = linearAddress(r.es, r.dx);
        for (int i = 0; i < 16; ++i) vga.setAttribute(i, machine_.peek8(table + i));
        vga.setAttribute(0x11, machine_.peek8(table + 16));
      } else if (r.al() == 0x10) {
        vga.setDac(r.bx & 0xFF, r.dh(), r.ch(), r.cl());
      }
      break;
    case 0x11:
      // Get font information: only the pointer to the 8x16 font (BH = 6) is answered.
      if (r.al() == 0x30 && r.bh() == 0x06) {
        r.es = kFont8x16.segment;
        r.bp = kFont8x16.offset;
        r.cx = 16;
      }
      break;
    default:
      break;
  }
}

void Bios::teletype(uint8_t ch) {
  Vga& vga = machine_.vga();
  uint16_t pos = machine_.peek16(kCursorPositions);
  int row = pos >> 8, col = pos & 0xFF;
  switch (ch) {
    case 0x07:
      ++bells_;
      beep();
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      if (vga.graphics()) break;  // the programs here type only in text mode
      machine_.poke8(Vga::kTextBuffer + uint32_t(row * 80 + col) * 2, ch);
      ++col;
      break;
  }
  if (col >= 80) {
    col = 0;
    ++row;
  }
  if (row >= 25) {
    scrollUp();
    row = 24;
  }
  machine_.poke16(kCursorPositions, uint16_t((row << 8) | col));
  busCycles(kCursorCycles);
  vga.setCursor(row, col);
}

// The bell, as the AT BIOS sounds it: timer channel 2 as a square wave at divisor 1331
// (1,193,182 / 1331 = 896.5 Hz), the gate and data bits of port 61h set, half a second's
// wait with interrupts enabled (the timer and the keyboard go on), then port 61h as it was.
void Bios::beep() {
  machine_.out8(kPitControlPort, kPitChannel2Mode3);
  machine_.out8(kPitChannel2Port, kBeepDivisor & 0xFF);
  machine_.out8(kPitChannel2Port, kBeepDivisor >> 8);
  const uint8_t saved = machine_.in8(kSystemControlPort);
  machine_.out8(kSystemControlPort, uint8_t(saved | kSpeakerOn));
  machine_.sti();
  machine_.waitUntil(machine_.now() + kBeepTime);
  machine_.out8(kSystemControlPort, saved);
}

void Bios::busCycles(int count) { machine_.spend(count * Machine::kPortCycle); }

void Bios::scrollUp() {
  uint8_t* text = machine_.ram() + Vga::kTextBuffer;
  for (int i = 0; i < 24 * 160; ++i) text[i] = text[i + 160];
  for (int i = 24 * 160; i < 25 * 160; i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
}

}  // namespace pc
