/*
 * Wraps DOS calls on the emulated machine: each function loads a register set, raises int 21h and,
 * where it reports a result, turns the carry flag into an empty optional, -1 or false. No state is
 * kept between calls, so the caller owns every handle and memory block and must give it back. Long
 * reads are built from repeated short ones, which rely on the file position DOS advances.
 */
#include "gusplayer/dosio.h"

#include <algorithm>

namespace tarv {

namespace {
constexpr uint8_t kDos = 0x21;
constexpr uint32_t kReadPiece = 0x8000;  // 32 KB, two pieces a 64 KB segment
}  // namespace

std::optional<uint16_t> dosOpen(pc::Cpu& m, pc::FarPtr path, uint8_t accessMode) {
  pc::Regs r;
  r.ax = uint16_t(0x3D00 | accessMode);
  r.ds = path.segment;
  r.dx = path.offset;
  m.intr(kDos, r);
  if (r.carry) return std::nullopt;
  return r.ax;
}

void dosClose(pc::Cpu& m, uint16_t handle) {
  pc::Regs r;
  r.setAh(0x3E);
  r.bx = handle;
  m.intr(kDos, r);
}

int32_t dosRead(pc::Cpu& m, uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
  pc::Regs r;
  r.setAh(0x3F);
  r.bx = handle;
  r.cx = count;
  r.ds = segment;
  r.dx = offset;
  m.intr(kDos, r);
  if (r.carry) return -1;
  return r.ax;
}

int64_t dosReadLong(pc::Cpu& m, uint16_t handle, uint16_t segment, uint32_t count) {
  int64_t total = 0;
  while (uint32_t(total) < count) {
    const uint16_t piece = uint16_t(std::min<uint32_t>(kReadPiece, count - uint32_t(total)));
    // Each piece starts at offset 0 of its own segment, so no offset wraps. Only full pieces
    // continue the loop, which keeps the total a multiple of 16: after 8000h bytes the segment is
    // 800h higher.
    const int32_t got = dosRead(m, handle, uint16_t(segment + total / 16), 0, piece);
    if (got < 0) return -1;
    total += got;
    if (got < piece) break;  // the end of the file: nothing more will come
  }
  return total;
}

bool dosSeek(pc::Cpu& m, uint16_t handle, int32_t distance, uint8_t origin) {
  pc::Regs r;
  r.ax = uint16_t(0x4200 | origin);
  r.bx = handle;
  // The signed distance travels as CX:DX, so -1 becomes FFFFh:FFFFh.
  r.cx = uint16_t(uint32_t(distance) >> 16);
  r.dx = uint16_t(uint32_t(distance) & 0xFFFF);
  m.intr(kDos, r);
  return !r.carry;
}

std::optional<uint16_t> dosAllocate(pc::Cpu& m, uint16_t paragraphs) {
  pc::Regs r;
  r.setAh(0x48);
  r.bx = paragraphs;
  m.intr(kDos, r);
  if (r.carry) return std::nullopt;
  return r.ax;
}

void dosResize(pc::Cpu& m, uint16_t segment, uint16_t paragraphs) {
  pc::Regs r;
  r.setAh(0x4A);
  r.es = segment;
  r.bx = paragraphs;
  m.intr(kDos, r);
}

void dosFree(pc::Cpu& m, uint16_t segment) {
  pc::Regs r;
  r.setAh(0x49);
  r.es = segment;
  m.intr(kDos, r);
}

}  // namespace tarv
