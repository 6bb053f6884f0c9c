// What a file the loaders do not take is, where its header says so: another tracker's
// module, a MOD with a signature the player does not know, an old 15-sample MOD.
#pragma once

#include <cstdint>
#include <span>

namespace tarv {

// The reason for refusing a file whose first bytes are `header` (the header buffer, zero
// past the file's end), naming its format, or null when the header names none the player
// could tell. The loaders ask only once they have found no layout of their own.
const char* unplayableFormat(std::span<const uint8_t> header);

}  // namespace tarv
