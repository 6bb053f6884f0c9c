// The output card the sound kit plays through: blocks fetched from DOS memory when their
// length is written, played in order at the card's rate, silence when it runs dry; stopping
// drops what is still queued.
#include "platform/dmadac.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/timeline.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr uint16_t kRate = 24000;
constexpr uint16_t kBlockSegment = 0x5000;

struct CardRig {
  Machine m;
  std::vector<int16_t> out;  // the timeline's output, 48 kHz stereo
  CardRig() {
    m.audio().setSink(
        [this](std::span<const int16_t> f) { out.insert(out.end(), f.begin(), f.end()); });
    m.out16(kDacRatePort, kRate);
    m.out8(kDacControlPort, 1);
  }
  // Queues `frames` stereo frames of one level through a block in DOS memory.
  void queue(int16_t level, uint16_t frames) {
    std::vector<uint8_t> bytes(size_t(frames) * 4);
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = uint8_t(uint16_t(level));
      bytes[i + 1] = uint8_t(uint16_t(level) >> 8);
    }
    m.pokeBlock(linearAddress(kBlockSegment, 0), bytes);
    m.out16(kDacSegmentPort, kBlockSegment);
    m.out16(kDacFramesPort, frames);
  }
  // The left channel's output at `seconds`.
  int16_t at(double seconds) const {
    return out.at(2 * size_t(seconds * AudioTimeline::kOutputRate));
  }
};

TEST(OutputCard, PlaysTheQueuedBlocksInOrderAtItsRateThenSilence) {
  CardRig rig;
  rig.queue(8000, kRate / 10);   // 0.1 s
  rig.queue(-8000, kRate / 10);  // fetched now: the block's memory may be reused at once
  rig.m.waitUntil(3 * kPicosPerSecond / 10);
  rig.m.audio().flush();
  EXPECT_GT(rig.at(0.05), 1000);
  EXPECT_LT(rig.at(0.15), -1000);
  EXPECT_EQ(rig.at(0.25), 0);
}

TEST(OutputCard, StoppingDropsWhatIsQueued) {
  CardRig rig;
  rig.queue(8000, kRate);  // a second
  rig.m.waitUntil(kPicosPerSecond / 10);
  rig.m.out8(kDacControlPort, 0);
  EXPECT_FALSE(rig.m.dmaDac().playing());
  rig.m.waitUntil(3 * kPicosPerSecond / 10);
  rig.m.audio().flush();
  EXPECT_GT(rig.at(0.05), 1000);
  EXPECT_EQ(rig.at(0.2), 0);
}

}  // namespace
}  // namespace pc
