// Writes the picture of a frame as an 8-bit RGB PNG through libpng.
#pragma once

#include <string>

#include "platform/vga.h"

namespace host {

// Returns an empty string on success, otherwise what went wrong.
std::string writePng(const std::string& path, const pc::Vga::Picture& picture);

}  // namespace host
