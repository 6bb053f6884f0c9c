// The reader's own module player for the Gravis UltraSound: its five entry points, as the
// shell drives it. Each returns its failure flag where it can fail.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cpu.h"

namespace tarv {

using FailureFlag = bool;  // true when the operation failed

class GusPlayerState;  // the player's records: card, song, channels, timer chain

class GusPlayer {
 public:
  explicit GusPlayer(pc::Cpu& machine);
  ~GusPlayer();

  // Prints the banner, finds and resets the card, sizes its memory.
  FailureFlag playerInit();
  // Loads the MOD or MTM tune named by the zero-terminated DOS path at `path`.
  FailureFlag playerLoad(pc::FarPtr path);
  // Takes over the timer at 50 ticks a second and starts playing.
  void playerStart(uint16_t chainPrevious);
  // Gives the timer back and silences the card.
  void playerStop();
  // Releases the song's pattern storage.
  void playerFree();

  GusPlayerState& state() { return *state_; }

 private:
  std::unique_ptr<GusPlayerState> state_;
};

}  // namespace tarv
