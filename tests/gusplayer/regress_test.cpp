// Replays the fuzz target's seeds and the inputs it once found faults with: each loads or
// fails cleanly, plays, and gives back everything it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/player_load_check.h"

namespace tarv::test {
namespace {

TEST(FuzzRegressions, KeptInputsLoadOrFailCleanly) {
  int replayed = 0;
  for (const char* dir : {TARV_PLAYER_SEEDS, TARV_PLAYER_REGRESSIONS}) {
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(fuzz::checkPlayerLoad(bytes), "");
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tarv::test
