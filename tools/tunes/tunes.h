// The three tunes, composed as code: zarnetix.000 (4-channel "M.K." MOD),
// zarnetix.001 (8-channel "8CHN" MOD) and zarnetix.002 (MTM).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tunes/score.h"

namespace tunes {

struct Tune {
  std::string fileName;
  Score score;
  std::vector<uint8_t> bytes;
};

// The line every tune carries, in its comment or its sample names.
inline constexpr std::string_view kLicence = "Licence: see the project's LICENSE, MIT";

Tune zarnetix0();
Tune zarnetix1();
Tune zarnetix2();
std::vector<Tune> allTunes();

}  // namespace tunes
