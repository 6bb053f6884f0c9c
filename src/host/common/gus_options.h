// The hosts' options for the machine's GUS card, as tarvendel and tarvendel-gusplay take
// them: "--gus PORT" (a hexadecimal base port 210..260, a trailing "h" or a leading "0x"
// allowed, or "none"), "--gus-memory KB" (256, 512, 768 or 1024) and "--gus-gain DB".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gf1.h"

namespace host {

struct GusOptions {
  bool present = true;
  uint16_t basePort = 0x220;
  int memoryKb = 1024;
  double gainDb = pc::Gf1Card::kDefaultOutputGainDb;  // -60 to 24
};

// A card as the options describe it, or none.
std::unique_ptr<pc::Gf1Card> makeGusCard(const GusOptions& options);

// Each returns an empty string when the text is valid, else a message for the user that names
// the bad value and the valid ones (the caller adds the option's name).
std::string parseGusPort(std::string_view text, GusOptions& options);
std::string parseGusMemory(std::string_view text, GusOptions& options);

}  // namespace host
