// Replays the fuzz target's seeds and the inputs it once found faults with: each loads or
// fails cleanly, plays, and gives back everything it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fuzz/player_load_check.h"

namespace tarv::testing {
namespace {

std::vector<std::vector<uint8_t>> keptInputs() {
  std::vector<std::filesystem::path> paths;
  for (const char* dir : {TARV_PLAYER_SEEDS, TARV_PLAYER_REGRESSIONS}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  }
  return inputs;
}

TEST(FuzzRegressions, KeptInputsLoadOrFailCleanly) {
  const auto inputs = keptInputs();
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(fuzz::checkPlayerLoad(inputs[i]), "") << "kept input " << i;
  }
  EXPECT_GT(inputs.size(), 3u);
}

// What a check leaves to compare: its result, every port access with its time, the memory,
// the clock, the card's voices and its sample memory.
struct Observed {
  std::string fault;
  uint64_t traffic = 1469598103934665603ull;  // FNV-1a over the accesses
  uint64_t accesses = 0;
  std::vector<uint8_t> ram;
  pc::Time now = 0;
  pc::Time busy = 0;
  std::vector<pc::Gf1Card::VoiceRegisters> voices;
  std::vector<uint8_t> cardMemory;
  uint8_t cardReset = 0;
  int activeVoices = 0;
};

Observed observe(fuzz::PlayerLoadRig& rig, const std::vector<uint8_t>& input) {
  Observed o;
  pc::Machine& m = rig.machine();
  m.setPortTrace([&](uint16_t port, uint32_t value, bool write, int width) {
    for (const uint64_t v :
         {uint64_t(port), uint64_t(value), uint64_t(write), uint64_t(width), uint64_t(m.now())}) {
      o.traffic = (o.traffic ^ v) * 1099511628211ull;
    }
    ++o.accesses;
  });
  o.fault = rig.run(input);
  o.ram.assign(m.ram(), m.ram() + (1u << 20));
  o.now = m.now();
  o.busy = m.busyTime();
  for (int v = 0; v < pc::Gf1Card::kVoices; ++v) o.voices.push_back(rig.card().voiceRegisters(v));
  o.cardMemory.assign(rig.card().memory().begin(), rig.card().memory().end());
  o.cardReset = rig.card().resetRegister();
  o.activeVoices = rig.card().activeVoices();
  return o;
}

// The fuzz target keeps one rig and resets it between inputs: each input must see what a new
// rig sees, whatever ran before it, or a fault found would not reproduce on its own.
TEST(FuzzRegressions, AResetRigChecksEachInputAsANewOneDoes) {
  const auto inputs = keptInputs();
  fuzz::PlayerLoadRig reused;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("kept input " + std::to_string(i));
    reused.reset();
    const Observed again = observe(reused, inputs[i]);
    fuzz::PlayerLoadRig fresh;
    const Observed first = observe(fresh, inputs[i]);
    EXPECT_EQ(again.fault, first.fault);
    EXPECT_EQ(again.accesses, first.accesses);
    EXPECT_EQ(again.traffic, first.traffic);
    EXPECT_TRUE(again.ram == first.ram);
    EXPECT_EQ(again.now, first.now);
    EXPECT_EQ(again.busy, first.busy);
    EXPECT_TRUE(again.voices == first.voices);
    EXPECT_TRUE(again.cardMemory == first.cardMemory);
    EXPECT_EQ(again.cardReset, first.cardReset);
    EXPECT_EQ(again.activeVoices, first.activeVoices);
  }
}

std::vector<uint8_t> seed(const char* name) {
  std::ifstream in(std::filesystem::path(TARV_PLAYER_SEEDS) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

// Bytes written to the card's sample memory while the rig checks `file`.
uint64_t uploaded(const std::vector<uint8_t>& file) {
  fuzz::PlayerLoadRig rig;
  uint64_t writes = 0;
  rig.machine().setPortTrace([&](uint16_t port, uint32_t, bool write, int) {
    if (write && port == 0x220 + gf1::kDramData) ++writes;
  });
  EXPECT_EQ(rig.run(file), "");
  return writes;
}

// The fuzz target's mutator fits declared samples to the file: a file whose samples it holds
// stays as it is, and one declaring far more uploads only what it holds and a little more.
TEST(FuzzMutator, SamplesAreFittedToTheBytesTheFileHolds) {
  constexpr uint32_t kSlack = 256;
  struct Case {
    const char* seed;
    size_t sample;                // where the first sample's header or record starts
    std::vector<uint8_t> length;  // a MOD counts words (big-endian), an MTM bytes
    std::vector<uint8_t> loop;    // start and length (MOD) or start and end (MTM)
  };
  const Case cases[] = {
      {"mk.mod", 20, {0x7F, 0xFF}, {0, 0, 0, 0}},
      {"tracks.mtm", 66, {0xFF, 0x7F, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      // Far longer than the card, but looped: the loop's part goes to the card.
      {"tracks.mtm", 66, {0, 0, 0, 1}, {0, 0, 0, 0, 0x60, 0xEA, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    std::vector<uint8_t> file = seed(c.seed);
    EXPECT_FALSE(fuzz::fitSamplesToFile(file, kSlack));
    std::copy(c.length.begin(), c.length.end(), file.begin() + long(c.sample) + 22);
    std::copy(c.loop.begin(), c.loop.end(), file.begin() + long(c.sample) + 26);
    EXPECT_GT(uploaded(file), 30000u);
    EXPECT_TRUE(fuzz::fitSamplesToFile(file, kSlack));
    EXPECT_LE(uploaded(file), file.size() + kSlack);
  }
}

}  // namespace
}  // namespace tarv::testing
