// The BIOS: its interrupt services (10h video, 16h keyboard), its hardware handlers (08h
// clock, 09h keyboard) and its data area at 0040:0000. It installs its code in the ROM
// segment and points every other vector at a plain return.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "platform/machine_side.h"

namespace pc {

// What a keyboard driver such as KEYB does for another country's keyboard: the characters
// the keys of the typing area give, plain, with Shift and with AltGr (the right Alt), in
// code page 437, by make code; 0 keeps the US character (and with AltGr, the plain one).
// The scan codes the BIOS stores stay those of the key's place.
struct KeyLayout {
  static constexpr int kKeys = 0x57;  // make codes 00h-56h (56h: the key left of Z)
  std::array<uint8_t, kKeys> plain{}, shifted{}, altGr{};
};

class Bios {
 public:
  // The data area at 0040:0000: its fields by linear address.
  static constexpr uint32_t kDataArea = 0x400;
  static constexpr uint32_t kShiftFlags = 0x417;
  static constexpr uint32_t kPauseFlags = 0x418;  // bit 3 set while Pause holds the program
  static constexpr uint8_t kPausedBit = 0x08;
  static constexpr uint32_t kBufferHead = 0x41A;  // the type-ahead buffer's next key to take
  static constexpr uint32_t kBufferTail = 0x41C;  // and where the next key stored goes
  static constexpr uint32_t kVideoMode = 0x449;
  static constexpr uint32_t kScreenColumns = 0x44A;
  static constexpr uint32_t kCursorPositions = 0x450;  // row << 8 | column, for pages 0-7
  static constexpr uint32_t kTickCount = 0x46C;
  static constexpr uint32_t kMidnightFlag = 0x470;
  static constexpr uint32_t kBufferStartPointer = 0x480;  // where the buffer lies: kBufferStart
  static constexpr uint32_t kBufferEndPointer = 0x482;    // and kBufferEnd
  // The type-ahead buffer's bounds, as offsets within segment 0040h (as head and tail are).
  static constexpr uint16_t kBufferStart = 0x1E;
  static constexpr uint16_t kBufferEnd = 0x3E;
  static constexpr uint32_t kTicksPerDay = 0x1800B0;
  // The 8x16 font in the video ROM, as int 10h function 1130h points to it.
  static constexpr FarPtr kFont8x16{0x1000, 0xC000};

  // The bell of the teletype output (BEL): a tone of 896 Hz for half a second.
  static constexpr uint16_t kBeepDivisor = 1331;
  static constexpr Time kBeepTime = kPicosPerSecond / 2;

  explicit Bios(Machine& machine);

  uint32_t tickCount() const;
  bool paused() const { return paused_; }
  // Times the bell has sounded through the teletype (BEL), for tests and the hosts.
  int bellCount() const { return bells_; }
  bool keyWaiting() const;
  void setKeyLayout(const KeyLayout& layout) { layout_ = layout; }
  const KeyLayout& keyLayout() const { return layout_; }
  void flushKeyBuffer();

 private:
  void video(Regs& r);
  void setMode(uint8_t al);
  void videoSettings(Regs& r);
  void keyboardService(Regs& r);
  void clock(Regs& r);
  void keyboardHardware(Regs& r);
  void teletype(uint8_t ch);
  void beep();
  // The time the real firmware's port and display-memory accesses for a service take.
  void busCycles(int count);
  void scrollUp();
  void storeKey(uint8_t scan, uint8_t ascii);
  void holdForPause();
  bool takeKey(uint16_t& key, bool remove);

  Machine& machine_;
  int bells_ = 0;
  bool extendedPrefix_ = false;
  bool altGr_ = false;  // the right Alt is down
  KeyLayout layout_;
  int pauseBytesLeft_ = 0;  // bytes still to come of a Pause sequence
  bool paused_ = false;
};

}  // namespace pc
