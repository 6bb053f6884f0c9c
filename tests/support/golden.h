// Kept files ("golden") that tests compare their output with: texts (the player's traces) and
// pictures (the reader's screens), in a folder of the source tree. With TARV_UPDATE_GOLDEN=1
// in the environment the file is written anew instead of compared. On a mismatch the output
// is left beside the test binary, as <file>.actual or <name>.actual.png.
#pragma once

#include <filesystem>
#include <string>

#include "platform/vga.h"

namespace tarv::testing {

// Whether TARV_UPDATE_GOLDEN=1 asks for the kept files to be written anew.
bool updatingGolden();

// Compares `got` with the text in `dir`/`file`, naming the first line that differs.
void expectGoldenText(const std::filesystem::path& dir, const std::string& file,
                      const std::string& got);

// A PNG's pixels (0x00RRGGBB), as a host's shot wrote them; none when it cannot be read.
pc::Vga::Picture readPicture(const std::filesystem::path& png);

// Compares `picture` with `dir`/<name>.png, every pixel's red, green and blue.
void expectGoldenPicture(const std::filesystem::path& dir, const std::string& name,
                         const pc::Vga::Picture& picture);

}  // namespace tarv::testing
