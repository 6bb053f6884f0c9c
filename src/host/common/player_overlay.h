// What the overlay shows of the GUS player at work: the tune's name and format, where the
// song is (order, pattern, row, speed, tempo), and each of the card's active voices as its
// registers hold it (running or not, the sample under its position, pitch, volume, pan and
// the position within that sample). Shared by the reader's window and tarvendel-gusplay.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gf1.h"

namespace tarv {
class GusPlayerState;
}

namespace host {

// The name and the format a module file gives itself ("MOD M.K.", "MTM"); empty strings for
// a file that cannot be read.
struct ModuleLabel {
  std::string title;
  std::string format;
};
ModuleLabel readModuleLabel(const std::string& path);
ModuleLabel readModuleLabel(std::span<const uint8_t> bytes);

// The overlay's lines; `player` may be null (no tune loaded), then only the voices are shown.
// `timerHz` is the rate the machine's timer interrupts at, the player's tick rate.
std::vector<std::string> playerOverlayLines(const ModuleLabel& module,
                                            const tarv::GusPlayerState* player,
                                            const pc::Gf1Card& card, double timerHz);

// One voice's entry as the overlay shows it.
std::string voiceEntry(int voice, const pc::Gf1Card& card, const tarv::GusPlayerState* player);

}  // namespace host
