// A virtual PC with a GUS at 220h and the player on it, for the player's tests: writes tune
// files into a scratch directory, loads them through the player, runs timer ticks and
// records the voice-register writes that reach the card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gusplayer/player.h"
#include "gusplayer/playerstate.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/machine.h"
#include "tests/support/machine_rig.h"

namespace tarv::testing {

// One write to a voice register (or a global one, with the voice selected at the time).
struct CardWrite {
  pc::Time time;  // the machine's clock when it happened
  uint64_t tick;  // the player's tick count when it happened (0 before the first tick)
  uint8_t voice;
  uint8_t reg;
  uint16_t value;
};

class PlayerRig {
 public:
  static constexpr uint16_t kBasePort = 0x220;
  static constexpr uint16_t kPathSegment = 0x1000;  // inside the program's own block

  explicit PlayerRig(int memoryKb = 1024, bool withCard = true);
  ~PlayerRig();

  pc::Machine& machine() { return rig_.machine(); }
  pc::Gf1Card& card() { return *rig_.card(); }
  GusPlayer& player() { return *player_; }
  GusPlayerState& state() { return player_->state(); }

  // Writes the file and puts its zero-terminated name into the program's memory.
  pc::FarPtr writeFile(const std::string& name, const std::vector<uint8_t>& bytes);
  pc::FarPtr pathOf(const std::string& name);
  // playerInit (once) and playerLoad of the bytes as "tune.mod"; the failure flag.
  FailureFlag load(const std::vector<uint8_t>& bytes);
  // Runs the machine until the player has counted `ticks` more timer ticks.
  void runTicks(uint64_t ticks);

  // Voice-register writes seen since the last clear, optionally of one voice and register.
  std::vector<CardWrite> writes(int voice = -1, int reg = -1) const;
  void clearWrites() { writes_.clear(); }
  // The values of one voice register as written, in order.
  std::vector<uint16_t> values(int voice, int reg) const;

  // Bytes of card memory, read back through the card's ports.
  std::vector<uint8_t> cardMemory(uint32_t address, uint32_t count);

  // Free paragraphs of DOS memory.
  uint32_t freeParagraphs() const;

 private:
  MachineRig rig_;
  std::unique_ptr<GusPlayer> player_;
  bool initialised_ = false;
  uint8_t voice_ = 0;
  uint8_t register_ = 0;
  std::vector<CardWrite> writes_;
};

}  // namespace tarv::testing
