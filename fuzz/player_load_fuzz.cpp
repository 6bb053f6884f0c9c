// libFuzzer target: arbitrary bytes as a tune file for the GUS player's playerLoad (the MOD
// and the MTM branch alike), followed by a second of playing whatever loaded.
#include <cstdio>
#include <cstdlib>

#include "fuzz/player_load_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = tarv::fuzz::checkPlayerLoad(std::span<const uint8_t>(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
