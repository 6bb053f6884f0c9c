// Writes the picture of a frame as a PNG through libpng: paletted (4-bit for the VGA's 16
// colours) where it has at most 256 colours, 8-bit RGB otherwise.
#pragma once

#include <string>

#include "platform/vga.h"

namespace host {

// Returns an empty string on success, otherwise what went wrong. The file is replaced whole or
// not at all, and only a regular file or a new name is (host/common/output_file.h).
std::string writePng(const std::string& path, const pc::Vga::Picture& picture);

}  // namespace host
