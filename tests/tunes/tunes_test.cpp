// The three tunes, each played through both backends on the virtual PC: the kit's
// stand-in and the reader's own GUS player on the emulated card. Neither may fall silent
// for longer than a second in the first minute.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/audio.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace {

constexpr pc::Time kListen = 62 * pc::kPicosPerSecond;
constexpr int kWindow = pc::AudioTimeline::kOutputRate / 10;  // 100 ms

// The longest run of 100 ms windows whose peak stays below a whisper, in seconds.
double longestSilence(const std::vector<int16_t>& stereo) {
  int longest = 0, run = 0;
  for (size_t start = 0; start + kWindow * 2 <= stereo.size(); start += kWindow * 2) {
    int peak = 0;
    for (size_t i = start; i < start + kWindow * 2; ++i)
      peak = std::max(peak, std::abs(int(stereo[i])));
    run = peak < 64 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest / 10.0;
}

struct Listener {
  std::vector<int16_t> frames;
  explicit Listener(pc::Machine& m) {
    m.audio().setSink(
        [this](std::span<const int16_t> f) { frames.insert(frames.end(), f.begin(), f.end()); });
  }
};

pc::MachineConfig runDirectory() {
  pc::MachineConfig config;
  config.currentDirectory = TARV_RUN_DIR;
  return config;
}

// As the reader does at start: the program keeps 300 KB and gives the rest back to DOS,
// where the backends allocate their song memory; the name lies in the program's own part.
pc::FarPtr placeName(pc::Machine& m, const std::string& name) {
  pc::Regs r;
  r.ax = 0x4A00;
  r.es = m.dos().programPsp();
  r.bx = 0x4B00;
  m.intr(0x21, r);
  const pc::FarPtr at{0, uint16_t(m.dos().programSegment() + 0x1000)};
  m.pokeBlock(at.linear(),
              std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
  return at;
}

// Types the kit dialogue's answers, one key every 50 ms.
void answerDialogue(pc::Machine& m, std::initializer_list<const char*> keys) {
  pc::Time at = m.now();
  for (const char* key : keys) {
    at += 50 * pc::kPicosPerMilli;
    m.schedule(at, [&m, key] { m.keyboard().press(*pc::keyByName(key)); });
    m.schedule(at + 20 * pc::kPicosPerMilli,
               [&m, key] { m.keyboard().release(*pc::keyByName(key)); });
  }
}

class Tunes : public ::testing::TestWithParam<int> {
 protected:
  std::string name() const { return "zarnetix.00" + std::to_string(GetParam()); }
};

TEST_P(Tunes, PlayThroughTheGusPlayer) {
  pc::Machine m(runDirectory());
  pc::Gf1Card card(0x220, 1024);
  pc::attachGf1(m, card);
  Listener listener(m);
  tarv::GusPlayer player(m);
  m.run([&] {
    ASSERT_FALSE(player.playerInit());
    ASSERT_FALSE(player.playerLoad(placeName(m, name())));
    player.playerStart(0);
    m.waitUntil(m.now() + kListen);
    player.playerStop();
    player.playerFree();
  });
  m.audio().flush();
  ASSERT_GT(listener.frames.size(), size_t(60 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(listener.frames), 1.0) << name();
}

TEST_P(Tunes, PlayThroughTheSoundKit) {
  pc::Machine m(runDirectory());
  pc::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"2", "enter", "enter", "enter"});  // Sound Blaster Pro, every default
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(m, name())));
    kit.kitPlay();
    m.waitUntil(m.now() + kListen);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  EXPECT_EQ(kit.device(), pc::SoundKit::Device::SoundBlasterPro);
  ASSERT_GT(listener.frames.size(), size_t(60 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(listener.frames), 1.0) << name();
  // The Pro plays in stereo: the tunes pan their channels, so the sides differ.
  size_t differing = 0;
  for (size_t i = 0; i + 1 < listener.frames.size(); i += 2) {
    differing += listener.frames[i] != listener.frames[i + 1];
  }
  EXPECT_GT(differing, listener.frames.size() / 20);
}

TEST(KitDevices, MonoDevicesPlayTheSameOnBothSides) {
  pc::Machine m(runDirectory());
  pc::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"5", "enter"});  // the PC speaker at its default rate
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(m, "zarnetix.000")));
    kit.kitPlay();
    m.waitUntil(m.now() + 5 * pc::kPicosPerSecond);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  ASSERT_EQ(kit.device(), pc::SoundKit::Device::Speaker);
  ASSERT_GT(listener.frames.size(), size_t(4 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_LT(longestSilence(listener.frames), 1.0);
  for (size_t i = 0; i + 1 < listener.frames.size(); i += 2) {
    ASSERT_EQ(listener.frames[i], listener.frames[i + 1]) << "frame " << i / 2;
  }
}

// Five seconds of a tune through the kit's Sound Blaster, as the timeline hands it out.
std::vector<int16_t> kitRun() {
  pc::Machine m(runDirectory());
  pc::SoundKit kit(m);
  Listener listener(m);
  answerDialogue(m, {"1", "enter", "enter", "enter"});
  m.run([&] {
    kit.kitSetup();
    kit.kitInit();
    ASSERT_FALSE(kit.kitLoad(placeName(m, "zarnetix.001")));
    kit.kitPlay();
    m.waitUntil(m.now() + 5 * pc::kPicosPerSecond);
    kit.kitStop();
    kit.kitFree();
  });
  m.audio().flush();
  return listener.frames;
}

TEST(KitDevices, TheSameRunSoundsTheSameEveryTime) {
  const auto first = kitRun();
  ASSERT_GT(first.size(), size_t(4 * pc::AudioTimeline::kOutputRate * 2));
  EXPECT_TRUE(first == kitRun());
}

TEST(GusPlayerSound, StoppingLeavesSilenceNotAnOffset) {
  pc::Machine m(runDirectory());
  pc::Gf1Card card(0x220, 1024);
  pc::attachGf1(m, card);
  Listener listener(m);
  tarv::GusPlayer player(m);
  size_t stoppedAt = 0;
  m.run([&] {
    ASSERT_FALSE(player.playerInit());
    ASSERT_FALSE(player.playerLoad(placeName(m, "zarnetix.000")));
    player.playerStart(0);
    m.waitUntil(m.now() + 3 * pc::kPicosPerSecond);
    player.playerStop();
    m.audio().flush();
    stoppedAt = listener.frames.size();
    m.waitUntil(m.now() + pc::kPicosPerSecond);
  });
  m.audio().flush();
  // The resampler's tail dies away within a few milliseconds; then nothing but zeros.
  const size_t settled = stoppedAt + 2 * pc::AudioTimeline::kOutputRate / 10;
  ASSERT_GT(listener.frames.size(), settled + 1000);
  for (size_t i = settled; i < listener.frames.size(); ++i) {
    ASSERT_EQ(listener.frames[i], 0) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(AllThree, Tunes, ::testing::Values(0, 1, 2));

}  // namespace
