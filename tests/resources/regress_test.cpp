// Replays the inputs the fuzz targets found faults with (regress/<target>/), and their
// seeds, through the same checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fuzz/resources_inputs.h"

namespace tarv::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressionTest, KeptInputsAreHandledSoundly) {
  const std::pair<const char*, std::function<std::string(std::span<const uint8_t>)>> targets[] = {
      {"fuzz-lzw-decode", checkLzwDecode},   {"fuzz-text-readers", checkTextReaders},
      {"fuzz-font-reader", checkFontReader}, {"fuzz-png-reader", checkPngReader},
      {"fuzz-issue-file", checkIssueFile},
  };
  for (const auto& [target, check] : targets) {
    for (const fs::path& root : {fs::path(TARV_REGRESS_DIR), fs::path(TARV_FUZZ_SEEDS_DIR)}) {
      if (!fs::is_directory(root / target)) continue;
      for (const auto& entry : fs::directory_iterator(root / target)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        EXPECT_EQ(check(input), "");
      }
    }
  }
}

}  // namespace
}  // namespace tarv::fuzz
