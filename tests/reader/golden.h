// Golden pictures: a shown frame compared pixel by pixel with a PNG kept in the source tree.
#pragma once

#include <string>

#include "platform/vga.h"

namespace tarv::testing {

// Compares `picture` with golden/<name>.png, every pixel's red, green and blue. With
// TARV_UPDATE_GOLDEN=1 in the environment the file is written instead. On a mismatch the
// picture shown is left beside the test binary as <name>.actual.png.
void expectGolden(const pc::Vga::Picture& picture, const std::string& name);

}  // namespace tarv::testing
