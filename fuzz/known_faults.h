// Faults a fuzz target's check reports that are known and not mended yet: FUZZ_KNOWN_FAULTS
// holds parts of their messages, separated by '|'. A run with it set looks past them to what
// else the target finds, instead of stopping at the first input of a known fault.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarv::fuzz {

inline bool knownFault(const std::string& fault) {
  const char* const known = std::getenv("FUZZ_KNOWN_FAULTS");
  if (known == nullptr) return false;
  std::string_view rest = known;
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, rest.find('|'));
    if (!part.empty() && fault.find(part) != std::string::npos) return true;
    rest.remove_prefix(std::min(rest.size(), part.size() + 1));
  }
  return false;
}

}  // namespace tarv::fuzz
