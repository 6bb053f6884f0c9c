// The machine as the DOS program's code sees it: what a real-mode program can do on a PC.
// Ports, the interrupt flag, the 1 MB address space, software interrupts with a register
// file (DOS and BIOS services), code installed at a far address and far calls to it. The
// vector table is memory at 0000:0000, so reading or writing a vector is a memory access.
//
// The program's folders (shell, reader, display, resources, gusplayer, kit, testprog)
// receive only this; the machine behind it, its devices and firmware, and its clock stay out
// of reach (their headers refuse to compile in program code). Beside it the program may use
// the hardware's programming interface as documentation gives it: platform/ports.h (the
// PC's standard ports, the kit's output card) and platform/gf1_registers.h (the GUS chip).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/types.h"

namespace pc {

// One write of a run of port writes (Cpu::outUnits): to `port`, a byte or (`wide`) a word.
struct PortSlot {
  uint16_t port = 0;
  bool wide = false;
  bool operator==(const PortSlot&) const = default;
};

class Cpu {
 public:
  // ---- Ports. Each access takes an ISA bus I/O cycle of virtual time and is a point at
  // which a pending interrupt is delivered.
  virtual uint8_t in8(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;
  virtual uint16_t in16(uint16_t port) = 0;
  virtual void out16(uint16_t port, uint16_t value) = 0;
  // The same writes over and over with values of their own, as a sample upload makes them:
  // the writes of `pattern`, once for each pattern.size() values of `values` (a byte write
  // takes its value's low byte). Exactly what writing them one by one does, each write
  // taking its cycle in turn; only quicker to run.
  virtual void outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values) = 0;

  // ---- The interrupt flag.
  virtual void cli() = 0;
  virtual void sti() = 0;

  // ---- Memory: 1 MB, linear addresses (wrapping at 1 MB as the A20 line off does).
  virtual uint8_t peek8(uint32_t linear) const = 0;
  virtual void poke8(uint32_t linear, uint8_t value) = 0;
  virtual uint16_t peek16(uint32_t linear) const = 0;
  virtual void poke16(uint32_t linear, uint16_t value) = 0;
  virtual uint32_t peek32(uint32_t linear) const = 0;
  virtual void poke32(uint32_t linear, uint32_t value) = 0;
  virtual void pokeBlock(uint32_t linear, std::span<const uint8_t> bytes) = 0;
  virtual void peekBlock(uint32_t linear, std::span<uint8_t> bytes) const = 0;

  // ---- Code addresses and interrupts.
  // Installs C++ code at a fresh far address in the given segment; calling or jumping to
  // that address, or an interrupt whose vector holds it, runs the code. The name tells a
  // wild jump from inside the code apart.
  virtual FarPtr installHandler(uint16_t segment, std::string name, Handler handler) = 0;
  // Runs whatever is installed at `target` (a far call or a jump to a saved vector).
  // An address with nothing installed there crashes the run as a wild jump would.
  virtual void callFar(FarPtr target, Regs& regs) = 0;
  // INT n: through the vector table, with the interrupt flag cleared for the handler and
  // restored by its return. A delivery point for pending interrupts.
  virtual void intr(uint8_t vector, Regs& regs) = 0;
  // The vector table's entries (4 bytes a vector at linear 4n, offset then segment).
  virtual FarPtr vector(uint8_t n) const = 0;
  virtual void setVector(uint8_t n, FarPtr value) = 0;

 protected:
  Cpu() = default;
  ~Cpu() = default;
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;
};

}  // namespace pc
