// The check behind the fuzz target for the GUS player's loaders: the bytes as a tune file,
// loaded by playerLoad and, when that succeeds, played for a second. Shared with the
// test that replays the kept inputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarv::fuzz {

// An empty string, or the fault found: a file left open, DOS memory not given back after
// the tune is freed, or a broken memory chain. Crashes and undefined behaviour are left to
// the sanitizers.
std::string checkPlayerLoad(std::span<const uint8_t> bytes);

}  // namespace tarv::fuzz
