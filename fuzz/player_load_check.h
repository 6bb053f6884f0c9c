// The check behind the fuzz target for the GUS player's loaders: the bytes as a tune file,
// loaded by playerLoad and, when that succeeds, played for a second. Shared with the
// tests that replay the kept inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/gf1.h"
#include "platform/machine.h"

namespace tarv::fuzz {

// A machine with a card, for one input after another. An empty string from a check, or the
// fault found: a file left open, DOS memory not given back after the tune is freed, or a
// broken memory chain. Crashes and undefined behaviour are left to the sanitizers.
class PlayerLoadRig {
 public:
  PlayerLoadRig();
  ~PlayerLoadRig();
  PlayerLoadRig(const PlayerLoadRig&) = delete;
  PlayerLoadRig& operator=(const PlayerLoadRig&) = delete;

  // Checks the bytes, then returns the machine and card to the state a new rig has: what
  // one rig finds on an input, a new one finds too, whatever ran before. The reset comes
  // after the check, so that what an input took is given back before it is done (libFuzzer
  // runs an input a second time when it ends holding more memory than it started with).
  std::string check(std::span<const uint8_t> bytes) {
    std::string fault = run(bytes);
    reset();
    return fault;
  }

  // The two halves of a check, for a test that watches the machine in between.
  std::string run(std::span<const uint8_t> bytes);
  void reset();

  pc::Machine& machine() { return machine_; }
  pc::Gf1Card& card() { return card_; }

 private:
  void connect();

  std::filesystem::path dir_;  // the tune file's, removed with the rig
  pc::Machine machine_;
  pc::Gf1Card card_;
};

// The check on a new rig.
std::string checkPlayerLoad(std::span<const uint8_t> bytes);

// Shortens the samples a MOD or MTM file declares so that what goes to the card is at most
// the sample bytes the file holds plus `slack`; the rest of the file stays as it is. The
// player uploads every declared byte, silence where the file has ended, so a mutated sample
// length of a few bytes costs up to the card's whole memory in port writes. Samples too large
// to be placed at all cost nothing and are left as they are. Returns whether anything changed.
bool fitSamplesToFile(std::span<uint8_t> file, uint32_t slack);

}  // namespace tarv::fuzz
