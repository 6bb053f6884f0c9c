// Replays the inputs the fuzz targets of the tools' and hosts' text readers found faults with
// (regress/<target>/), and their seeds, through the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fuzz/tool_inputs.h"

namespace tarv::fuzz {
namespace {

namespace fs = std::filesystem;

// Every kept input of a target, from the regression folder and the seeds, in name order.
std::vector<fs::path> keptInputs(const char* target) {
  std::vector<fs::path> paths;
  for (const fs::path& root : {fs::path(TARV_REGRESS_DIR), fs::path(TARV_FUZZ_SEEDS_DIR)}) {
    if (!fs::is_directory(root / target)) continue;
    for (const auto& entry : fs::directory_iterator(root / target)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplayTest, KeptInputsAreHandledSoundly) {
  DecodeCommandRig rig;
  const std::pair<const char*, std::function<std::string(std::span<const uint8_t>)>> targets[] = {
      {"fuzz-script-parser", checkScriptParser},
      {"fuzz-mod-description", checkModDescription},
      {"fuzz-decode-command", [&rig](std::span<const uint8_t> s) { return rig.check(s); }},
  };
  for (const auto& [target, check] : targets) {
    const std::vector<fs::path> inputs = keptInputs(target);
    EXPECT_FALSE(inputs.empty()) << target << " has neither seeds nor kept inputs";
    for (const fs::path& path : inputs) {
      SCOPED_TRACE(path.string());
      EXPECT_EQ(check(readAll(path)), "");
    }
  }
}

}  // namespace
}  // namespace tarv::fuzz
