// The virtual PC's own 8 x 16 code page 437 font, used by the text mode.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine_side.h"

namespace pc {
std::span<const uint8_t> romFont();  // 256 glyphs of 16 bytes, top line first
}
