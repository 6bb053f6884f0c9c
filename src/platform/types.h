// The plain types that the machine and the program's view of it share: virtual time, far
// addresses, the register file of a service call, code at a far address, the end of a run.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

using Time = int64_t;  // picoseconds of virtual time
constexpr Time kPicosPerSecond = 1'000'000'000'000;
constexpr Time kPicosPerMilli = 1'000'000'000;

// A real-mode far address: offset first, then segment, as a vector is stored.
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;
  uint32_t linear() const { return (uint32_t(segment) << 4) + offset; }
  bool operator==(const FarPtr&) const = default;
};

inline uint32_t linearAddress(uint16_t segment, uint16_t offset) {
  return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}

// The register file as a service call sees it.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
};

// Code at a far address. Software interrupts receive the caller's registers; hardware
// interrupts receive a scratch register file (the interrupted code's registers are the
// C++ caller's own and need no saving).
using Handler = std::function<void(Regs&)>;

// Raised to unwind the program when its run ends: DOS function 4Ch, a reboot, or the host
// stopping the run (window closed, script finished, frame cap passed).
struct RunEnded {
  enum class Why { Exit, Reboot, HostStop, Crash };
  Why why;
  int code;  // the program's return code for Exit
};

}  // namespace pc
