// libFuzzer target: arbitrary bytes as a tune file for the GUS player's playerLoad (the MOD
// and the MTM branch alike), followed by a second of playing whatever loaded. One machine
// serves every input, reset before each.
#include <cstdio>
#include <cstdlib>

#include "fuzz/player_load_check.h"

namespace {
// Most mutants have their samples fitted to the bytes the file holds (and kSlack more, so
// that samples the file cuts short stay common): a random sample length would otherwise have
// the player upload up to the card's 256 KB of silence, byte by byte, a hundred times the
// work of the rest of the check. One mutant in kUnfittedOneIn goes as it came, so that a
// card filled up, and samples that no longer fit on it, stay explored.
constexpr unsigned kUnfittedOneIn = 256;
constexpr uint32_t kSlack = 256;
}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % kUnfittedOneIn != 0) tarv::fuzz::fitSamplesToFile(std::span(data, size), kSlack);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarv::fuzz::PlayerLoadRig rig;
  const std::string fault = rig.check(std::span<const uint8_t>(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
