// The DOS services the player's loaders use (int 21h): open, read, seek and close a file,
// allocate, resize and free memory blocks.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/cpu.h"

namespace tarv {

// The handle, or nothing when DOS refuses the open.
std::optional<uint16_t> dosOpen(pc::Cpu& m, pc::FarPtr path, uint8_t accessMode);
void dosClose(pc::Cpu& m, uint16_t handle);
// Reads up to `count` bytes to segment:offset; the count DOS read, or -1 on a DOS error.
int32_t dosRead(pc::Cpu& m, uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
// Reads up to `count` bytes into memory from segment:0 on, in pieces that stay within a
// segment each; the count read (less at the end of the file), or -1 on a DOS error.
int64_t dosReadLong(pc::Cpu& m, uint16_t handle, uint16_t segment, uint32_t count);
// Moves the file position (origin 0 start, 1 current); false on a DOS error.
bool dosSeek(pc::Cpu& m, uint16_t handle, int32_t distance, uint8_t origin);
// The segment of a new block of `paragraphs`, or nothing when DOS has no room.
std::optional<uint16_t> dosAllocate(pc::Cpu& m, uint16_t paragraphs);
void dosResize(pc::Cpu& m, uint16_t segment, uint16_t paragraphs);
void dosFree(pc::Cpu& m, uint16_t segment);

}  // namespace tarv
