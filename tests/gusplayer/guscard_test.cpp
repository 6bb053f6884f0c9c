// GusCard on the virtual PC: the port traffic of each operation, and what the emulated card
// makes of it.
#include "gusplayer/guscard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "platform/audio/timeline.h"
#include "platform/gf1.h"
#include "platform/machine.h"

namespace tarv {
namespace {

struct Access {
  uint16_t port;
  uint32_t value;
  bool write;
  int width;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a) {
  return os << (a.write ? "out" : "in") << a.width << " " << std::hex << a.port << " " << a.value
            << std::dec;
}

// A machine with port tracing, and the card (if any) at its base port.
struct Rig {
  pc::Machine machine;
  std::vector<std::unique_ptr<pc::Gf1Card>> cards;
  GusCard gus{machine};
  std::vector<Access> trace;

  explicit Rig(std::vector<uint16_t> ports = {}, int memoryKb = 1024) {
    for (uint16_t port : ports) {
      cards.push_back(std::make_unique<pc::Gf1Card>(port, memoryKb));
      pc::attachGf1(machine, *cards.back());
    }
    machine.setPortTrace([this](uint16_t port, uint32_t value, bool write, int width) {
      trace.push_back({port, value, write, width});
    });
  }
  pc::Gf1Card& card() { return *cards.front(); }
};

// Expected traffic, written out port by port.
struct Expect {
  uint16_t base;
  std::vector<Access> list;
  Expect& reg8(uint8_t reg, uint8_t value) {
    list.push_back({uint16_t(base + 0x103), reg, true, 8});
    list.push_back({uint16_t(base + 0x105), value, true, 8});
    return *this;
  }
  Expect& reg16(uint8_t reg, uint16_t value) {
    list.push_back({uint16_t(base + 0x103), reg, true, 8});
    list.push_back({uint16_t(base + 0x104), value, true, 16});
    return *this;
  }
  Expect& out(uint16_t offset, uint8_t value) {
    list.push_back({uint16_t(base + offset), value, true, 8});
    return *this;
  }
  Expect& in(uint16_t offset, uint8_t value) {
    list.push_back({uint16_t(base + offset), value, false, 8});
    return *this;
  }
  Expect& settle() {
    for (int i = 0; i < 7; ++i) in(0x000, 0xFF);
    return *this;
  }
  Expect& address(uint32_t a) { return reg16(0x43, a & 0xFFFF).reg8(0x44, uint8_t(a >> 16)); }
};

// The base port of each probe: a probe begins by selecting register 4Ch.
std::vector<uint16_t> probedPorts(const std::vector<Access>& trace) {
  std::vector<uint16_t> ports;
  for (const Access& a : trace) {
    const uint16_t base = uint16_t(a.port - 0x103);
    const bool isBase = std::find(GusCard::kBasePorts.begin(), GusCard::kBasePorts.end(), base) !=
                        GusCard::kBasePorts.end();
    if (a.write && a.width == 8 && isBase && a.value == 0x4C) ports.push_back(base);
  }
  return ports;
}

TEST(GusDetect, FindsTheCardAtEveryBasePortProbingInOrder) {
  for (size_t i = 0; i < GusCard::kBasePorts.size(); ++i) {
    const uint16_t port = GusCard::kBasePorts[i];
    Rig rig({port});
    EXPECT_TRUE(rig.gus.gusDetect()) << std::hex << port;
    EXPECT_EQ(rig.gus.basePort, port);
    const std::vector<uint16_t> expected(GusCard::kBasePorts.begin(),
                                         GusCard::kBasePorts.begin() + long(i) + 1);
    EXPECT_EQ(probedPorts(rig.trace), expected);
  }
}

TEST(GusDetect, WithoutACardSixProbesAndTheLastPortStays) {
  Rig rig;
  EXPECT_FALSE(rig.gus.gusDetect());
  EXPECT_EQ(rig.gus.basePort, 0x260);
  EXPECT_EQ(probedPorts(rig.trace),
            std::vector<uint16_t>(GusCard::kBasePorts.begin(), GusCard::kBasePorts.end()));
}

TEST(GusDetect, TheLowestOfSeveralCardsWins) {
  Rig rig({0x250, 0x230});
  EXPECT_TRUE(rig.gus.gusDetect());
  EXPECT_EQ(rig.gus.basePort, 0x230);
}

TEST(GusDetect, ProbeTrafficAndNoHoldInReset) {
  Rig rig({0x220});
  rig.gus.basePort = 0x220;
  EXPECT_TRUE(rig.gus.gusProbe());
  Expect e{0x220, {}};
  e.reg8(0x4C, 0x01).address(0).out(0x107, 0xAA).address(0).in(0x107, 0xAA);
  EXPECT_EQ(rig.trace, e.list);
  EXPECT_EQ(rig.card().resetRegister(), 0x01);
}

TEST(GusReset, WritesRunThenDacThenThirtyTwoStoppedVoices) {
  Rig rig({0x240});
  rig.gus.basePort = 0x240;
  rig.gus.gusReset();
  Expect e{0x240, {}};
  e.reg8(0x4C, 0x01).settle().reg8(0x4C, 0x07).reg8(0x0E, 0xDF);
  for (int v = 0; v < 32; ++v) e.out(0x102, uint8_t(v)).reg8(0x00, 0x03).reg8(0x0D, 0x03);
  EXPECT_EQ(rig.trace, e.list);
  EXPECT_EQ(rig.card().activeVoices(), 32);
  EXPECT_EQ(rig.card().resetRegister(), 0x07);
  for (int v = 0; v < 32; ++v) EXPECT_EQ(rig.card().voiceControl(v), 0x03);
}

TEST(GusMemory, SizingReportsEachMemorySize) {
  for (const int kb : {256, 512, 768, 1024}) {
    Rig rig({0x220}, kb);
    ASSERT_TRUE(rig.gus.gusDetect());
    rig.gus.gusReset();
    rig.trace.clear();
    rig.gus.gusSizeMemory();
    EXPECT_EQ(rig.gus.memoryKb, kb);
    // Banks are tested upward, stopping at the first missing one.
    Expect e{0x220, {}};
    for (const uint32_t a : {0x40000u, 0x80000u, 0xC0000u}) {
      const bool present = a < uint32_t(kb) * 1024;
      e.address(a).out(0x107, 0xAA).address(a).in(0x107, present ? 0xAA : 0x00);
      if (!present) break;
    }
    EXPECT_EQ(rig.trace, e.list) << kb << " KB";
  }
}

// Card memory in which chosen 256 KB banks do not keep what is written; all else answers.
class PatchyMemory : public pc::PortDevice {
 public:
  PatchyMemory(uint16_t base, std::set<uint32_t> deadBanks)
      : base_(base), dead_(std::move(deadBanks)) {}
  uint8_t in8(uint16_t port) override {
    if (port - base_ == 0x107) return dead_.count(address_ & 0xC0000) ? 0x00 : last_;
    return 0xFF;
  }
  void out8(uint16_t port, uint8_t value) override {
    const int offset = port - base_;
    if (offset == 0x103) reg_ = value;
    if (offset == 0x104) low_ = value;
    if (offset == 0x105 && reg_ == 0x43) address_ = (address_ & 0xF0000) | (value << 8) | low_;
    if (offset == 0x105 && reg_ == 0x44) address_ = (address_ & 0xFFFF) | ((value & 0xF) << 16);
    if (offset == 0x107) last_ = value;
  }

 private:
  uint16_t base_;
  std::set<uint32_t> dead_;
  uint8_t reg_ = 0, low_ = 0, last_ = 0;
  uint32_t address_ = 0;
};

TEST(GusMemory, SizingStopsAtTheFirstFailedBank) {
  struct Case {
    std::set<uint32_t> dead;
    uint16_t kb;
  };
  for (const Case& c : {Case{{}, 1024}, Case{{0x40000}, 256}, Case{{0x80000}, 512},
                        Case{{0xC0000}, 768}, Case{{0x40000, 0xC0000}, 256}}) {
    pc::Machine machine;
    PatchyMemory memory(0x230, c.dead);
    machine.mapPorts(0x230, 0x23F, &memory);
    machine.mapPorts(0x330, 0x337, &memory);
    GusCard gus(machine);
    gus.basePort = 0x230;
    gus.gusSizeMemory();
    EXPECT_EQ(gus.memoryKb, c.kb) << c.dead.size();
  }
}

TEST(GusMemory, UploadPokesEveryByteWithItsAddress) {
  struct Case {
    bool toSigned;
    std::vector<uint8_t> onCard;
  };
  const std::vector<uint8_t> source = {0x00, 0x7F, 0x80, 0xFF, 0x12};
  for (const Case& c :
       {Case{false, {0x00, 0x7F, 0x80, 0xFF, 0x12}}, Case{true, {0x80, 0xFF, 0x00, 0x7F, 0x92}}}) {
    Rig rig({0x210});
    rig.gus.basePort = 0x210;
    rig.gus.gusUploadSample(0x2FFFE, source, 5, c.toSigned);
    Expect e{0x210, {}};
    for (uint32_t i = 0; i < 5; ++i) e.address(0x2FFFE + i).out(0x107, c.onCard[i]);
    EXPECT_EQ(rig.trace, e.list) << "toSigned " << c.toSigned;
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(rig.gus.gusPeekByte(0x2FFFE + i), c.onCard[i]);
  }
}

TEST(GusMemory, CountZeroUploadsSixtyFourKilobytes) {
  Rig rig({0x220});
  rig.gus.basePort = 0x220;
  std::vector<uint8_t> source(65536);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
  rig.machine.setPortTrace(nullptr);
  rig.gus.gusUploadSample(0x10000, source, 0, false);
  EXPECT_EQ(rig.gus.gusPeekByte(0x10000), source.front());
  EXPECT_EQ(rig.gus.gusPeekByte(0x1FFFF), source.back());
  EXPECT_EQ(rig.gus.gusPeekByte(0x20000), 0x00);
  EXPECT_EQ(rig.gus.gusPeekByte(0x0FFFF), 0x00);
  for (uint32_t a = 0x10000; a < 0x20000; a += 0x1001) {
    ASSERT_EQ(rig.gus.gusPeekByte(a), source[a - 0x10000]) << std::hex << a;
  }
}

TEST(GusVoice, AddressesGoHighWordFirstInPositionLoopEndOrder) {
  struct Case {
    uint32_t address;
    uint16_t high, low;
  };
  for (const Case c :
       {Case{0x12345, 0x0246, 0x8A00}, Case{0xFFFFF, 0x1FFF, 0xFE00}, Case{0x00000, 0x0000, 0x0000},
        Case{0x0007F, 0x0000, 0xFE00}, Case{0x00080, 0x0001, 0x0000}}) {
    EXPECT_EQ(GusCard::addressHigh(c.address), c.high) << std::hex << c.address;
    EXPECT_EQ(GusCard::addressLow(c.address), c.low) << std::hex << c.address;
  }
  Rig rig({0x260});
  rig.gus.basePort = 0x260;
  rig.gus.gusSelectVoice(6);
  rig.gus.gusSetVoiceAddresses(
      {.startAddress = 0x12345, .loopStartAddress = 0x00080, .endAddress = 0xFFFFF});
  Expect e{0x260, {}};
  e.out(0x102, 6)
      .reg16(0x0A, 0x0246)
      .reg16(0x0B, 0x8A00)
      .reg16(0x02, 0x0001)
      .reg16(0x03, 0x0000)
      .reg16(0x04, 0x1FFF)
      .reg16(0x05, 0xFE00);
  EXPECT_EQ(rig.trace, e.list);
  EXPECT_EQ(rig.card().voicePosition(6), 0x12345u << 9);
}

TEST(GusVoice, SingleWritesForFrequencyVolumePanAndControl) {
  Rig rig({0x230});
  rig.gus.basePort = 0x230;
  rig.gus.gusSetFrequency(430);
  rig.gus.gusSetVolume(0xEF00);
  rig.gus.gusSetPan(15);
  rig.gus.gusSetVoiceControl(0x08);
  rig.gus.gusEnableOutput();
  Expect e{0x230, {}};
  e.reg16(0x01, 430).reg16(0x09, 0xEF00).reg8(0x0C, 15).reg8(0x00, 0x08).out(0x000, 0x00);
  EXPECT_EQ(rig.trace, e.list);
}

TEST(GusVoice, VoiceThirtyTwoIsWrittenUnchangedAndReachesVoiceZero) {
  Rig rig({0x220});
  rig.gus.basePort = 0x220;
  rig.gus.gusSelectVoice(32);
  rig.gus.gusSetVolume(0x0000);
  rig.gus.gusSetVoiceAddresses({.startAddress = 0x4242, .loopStartAddress = 0, .endAddress = 0});
  EXPECT_EQ(rig.trace.front(), (Access{0x322, 32, true, 8}));
  EXPECT_EQ(rig.card().voicePosition(0), 0x4242u << 9);
}

TEST(GusVoice, StartingASampleStopsSettlesProgramsAndStarts) {
  const Instrument looped{.startAddress = 0x100,
                          .loopStartAddress = 0x180,
                          .endAddress = 0x200,
                          .defaultVolume = 40,
                          .startControl = 0x08,
                          .stopControl = 0x0B};
  struct Case {
    bool withVolume;
    uint8_t volume;
  };
  for (const Case c : {Case{true, 33}, Case{true, 0}, Case{true, 64}, Case{false, 0}}) {
    Rig rig({0x250});
    rig.gus.basePort = 0x250;
    if (c.withVolume) {
      rig.gus.gusStartSample(looped, c.volume);
    } else {
      rig.gus.gusStartSample(looped);
    }
    Expect e{0x250, {}};
    e.reg8(0x00, 0x0B).settle();
    e.reg16(0x0A, 0x0002).reg16(0x0B, 0x0000);
    e.reg16(0x02, 0x0003).reg16(0x03, 0x0000);
    e.reg16(0x04, 0x0004).reg16(0x05, 0x0000).settle();
    if (c.withVolume) e.reg16(0x09, GusCard::gusVolumeTable[c.volume]).settle();
    e.reg8(0x00, 0x08);
    EXPECT_EQ(rig.trace, e.list) << c.withVolume << " " << int(c.volume);
    EXPECT_EQ(rig.card().voiceControl(0), 0x08);
  }
}

TEST(GusConversions, VolumeTable) {
  struct Case {
    int v;
    uint16_t reg;
  };
  for (const Case c :
       {Case{0, 0x0000}, Case{1, 0xA000}, Case{2, 0xA800}, Case{4, 0xB800}, Case{5, 0xC000},
        Case{8, 0xCC00}, Case{9, 0xD000}, Case{16, 0xDE00}, Case{17, 0xE000}, Case{32, 0xEF00},
        Case{33, 0xF080}, Case{48, 0xF800}, Case{63, 0xFF80}, Case{64, 0xFFFF}}) {
    EXPECT_EQ(GusCard::gusVolumeTable[size_t(c.v)], c.reg) << c.v;
  }
  // Rising, and with the low nibble clear in every entry but the last.
  for (int v = 1; v <= 64; ++v) {
    EXPECT_GT(GusCard::gusVolumeTable[size_t(v)], GusCard::gusVolumeTable[size_t(v - 1)]);
    if (v < 64) {
      EXPECT_EQ(GusCard::gusVolumeTable[size_t(v)] & 0xF, 0) << v;
    }
  }
}

TEST(GusConversions, FrequencyFromPeriod) {
  struct Case {
    uint16_t period, fc;
  };
  for (const Case c : {Case{856, 215}, Case{428, 430}, Case{113, 1631}, Case{4095, 45},
                       Case{3, 61440}, Case{214, 861}}) {
    EXPECT_EQ(GusCard::gusFrequencyFromPeriod(c.period), c.fc) << c.period;
  }
}

// The whole path: GusCard programs the emulated card on the machine, and the machine's audio
// timeline carries the tone out at 48 kHz, with each write heard at its moment.
// A card at 220h on a machine whose sound output the test keeps, with no port trace.
class GusOnTheMachine : public testing::Test {
 protected:
  GusOnTheMachine() {
    rig.machine.setPortTrace(nullptr);
    rig.machine.audio().setSink([this](std::span<const int16_t> frames) {
      out.insert(out.end(), frames.begin(), frames.end());
    });
  }

  Rig rig{{0x220}};
  std::vector<int16_t> out;
  GusCard& gus = rig.gus;
};

// Uploads a 64-byte cycle (and its loop's one extra byte) to 1000h and plays it looped on
// voice 1, panned left, at period 428 and full volume, with the output on.
void playLoopedOnVoiceOne(GusCard& gus, const std::vector<uint8_t>& cycle) {
  gus.gusUploadSample(0x1000, cycle, uint16_t(cycle.size()), false);
  gus.gusSelectVoice(1);
  gus.gusSetPan(0);
  gus.gusSetFrequency(GusCard::gusFrequencyFromPeriod(428));
  gus.gusStartSample({.startAddress = 0x1000,
                      .loopStartAddress = 0x1000,
                      .endAddress = 0x1040,
                      .startControl = 0x08,
                      .stopControl = 0x0B},
                     64);
  gus.gusEnableOutput();
}

TEST_F(GusOnTheMachine, TonePlaysAtItsPitchAndAVolumeWriteActsOnTime) {
  ASSERT_TRUE(gus.gusDetect());
  gus.gusReset();
  gus.gusSizeMemory();
  std::vector<uint8_t> sine;
  for (int i = 0; i <= 64; ++i) {
    sine.push_back(uint8_t(int8_t(std::lround(127 * std::sin(2 * std::numbers::pi * i / 64)))));
  }
  playLoopedOnVoiceOne(gus, sine);
  // Between two of the timeline's 10 ms flushes, so only the card's own sync places it.
  rig.machine.waitUntil(503 * pc::kPicosPerMilli);
  gus.gusSelectVoice(1);
  gus.gusSetVolume(0);
  rig.machine.waitUntil(pc::kPicosPerSecond);  // the resampler holds the last few ms back
  rig.machine.audio().flush();

  ASSERT_GE(out.size(), 2u * 40000);
  // Zero crossings of the left channel in the first half second, away from the edges.
  const double rate = 48000;
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 2 * 2400; i < 2 * 21600; i += 2) {
    if (out[i - 2] < 0 && out[i] >= 0) {
      const double t = double(i / 2 - 1) + double(-out[i - 2]) / double(out[i] - out[i - 2]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  const double pitch = 215.0 / 512 * 19293.75 / 64;  // FC 430 moves 215/512 a frame
  EXPECT_NEAR((crossings - 1) * rate / (last - first), pitch, pitch * 1e-3);
  int peak = 0;
  for (size_t i = 2 * 2400; i < 2 * 21600; i += 2) peak = std::max(peak, std::abs(int(out[i])));
  // The card's level, through its default output gain.
  const double gain = std::pow(10, pc::Gf1Card::kDefaultOutputGainDb / 20);
  EXPECT_NEAR(peak, 127 * 256 * (1 + 255 / 256.0) / 2 * gain, 300 * gain);
  // Silent on the right (but for the resampler's rounding), and on both sides soon after the
  // volume write at 0.503 s.
  for (size_t i = 1; i < 2 * 24000; i += 2) ASSERT_LE(std::abs(out[i]), 2) << i;
  int lastLoud = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    if (std::abs(out[i]) > 100) lastLoud = int(i / 2);
  }
  // Not before the write, and after it only by the resampler's ringing (2 ms at most).
  EXPECT_GE(lastLoud, 24144);
  EXPECT_LE(lastLoud, 24144 + 96);
}

// A sample rewritten while a voice plays it is heard from the moment of the upload on, and
// not before: the card renders up to each write to memory it sounds.
TEST_F(GusOnTheMachine, AnUploadUnderAPlayingVoiceActsOnTime) {
  ASSERT_TRUE(gus.gusDetect());
  gus.gusReset();
  std::vector<uint8_t> square(65);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i % 64 < 32 ? 0x7F : 0x81;
  playLoopedOnVoiceOne(gus, square);
  rig.machine.waitUntil(503 * pc::kPicosPerMilli);
  const std::vector<uint8_t> silence(65, 0);
  gus.gusUploadSample(0x1000, silence, uint16_t(silence.size()), false);
  const auto uploaded = double(rig.machine.now()) / pc::kPicosPerSecond;
  rig.machine.waitUntil(pc::kPicosPerSecond);
  rig.machine.audio().flush();

  ASSERT_GE(out.size(), 2u * 40000);
  int lastLoud = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    if (std::abs(out[i]) > 100) lastLoud = int(i / 2);
  }
  // The upload overwrites the loop over about 0.3 ms; after it only the resampler rings.
  EXPECT_GE(lastLoud, int(0.503 * 48000));
  EXPECT_LE(lastLoud, int(uploaded * 48000) + 96);
}

// An upload nobody traces takes the machine's quick way, a run of bytes at a time; it must
// leave the card, the clock and what happens meanwhile as the traced one, every write on its
// own: an event during the upload sees the bytes written up to its time, a voice sounding
// the memory hears each byte at its time, writes beyond the populated memory vanish.
TEST(GusMemory, AnUntracedUploadLeavesAllAsTheWritesOneByOneDo) {
  struct Case {
    const char* name;
    int memoryKb;
    uint32_t address;
    size_t bytes;
    bool voicePlaysIt;
  };
  struct Outcome {
    std::vector<uint8_t> memory;
    pc::Time now = 0, busy = 0;
    std::vector<int64_t> atEvent;  // its time, and the first byte and the middle two then
    uint8_t selected = 0, atAddress = 0;
    std::vector<int16_t> sound;
  };
  for (const Case& c : {Case{"quiet", 1024, 0x1000, 5000, false},
                        Case{"past the populated end", 256, 0x3FF00, 700, false},
                        // The voice loops over 1000h-1040h, which the upload reaches 10 ms in.
                        Case{"under a playing voice", 1024, 0x0800, 3000, true}}) {
    const auto upload = [&c](bool traced) {
      Rig rig({0x220}, c.memoryKb);
      Outcome o;
      rig.machine.setPortTrace(nullptr);
      rig.machine.audio().setSink(
          [&o](std::span<const int16_t> f) { o.sound.insert(o.sound.end(), f.begin(), f.end()); });
      EXPECT_TRUE(rig.gus.gusDetect());
      rig.gus.gusReset();
      std::vector<uint8_t> source(c.bytes);
      for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 11);
      if (c.voicePlaysIt) {
        std::vector<uint8_t> square(65);
        for (size_t i = 0; i < square.size(); ++i) square[i] = i % 64 < 32 ? 0x7F : 0x81;
        playLoopedOnVoiceOne(rig.gus, square);
      }
      if (traced) rig.machine.setPortTrace([](uint16_t, uint32_t, bool, int) {});
      // Half way through, inside a byte's five writes.
      const pc::Time start = rig.machine.now();
      rig.machine.schedule(start + pc::Time(c.bytes / 2 * 5 + 2) * pc::Machine::kPortCycle +
                               pc::Machine::kPortCycle / 2,
                           [&] {
                             // Unpopulated memory reads as -1.
                             const auto byte = [&](size_t address) {
                               const auto memory = rig.card().memory();
                               return address < memory.size() ? int64_t(memory[address]) : -1;
                             };
                             o.atEvent = {rig.machine.now(), byte(c.address),
                                          byte(c.address + c.bytes / 2),
                                          byte(c.address + c.bytes / 2 + 1)};
                           });
      rig.gus.gusUploadSample(c.address, source, uint16_t(c.bytes), true);
      o.now = rig.machine.now();
      o.busy = rig.machine.busyTime();
      o.selected = rig.machine.in8(0x220 + 0x103);
      o.atAddress = rig.machine.in8(0x220 + 0x107);
      rig.machine.setPortTrace(nullptr);
      rig.machine.waitUntil(o.now + 20 * pc::kPicosPerMilli);
      rig.machine.audio().flush();
      const auto memory = rig.card().memory();
      o.memory.assign(memory.begin(), memory.end());
      return o;
    };
    SCOPED_TRACE(c.name);
    const Outcome untraced = upload(false), traced = upload(true);
    EXPECT_EQ(untraced.now, traced.now);
    EXPECT_EQ(untraced.busy, traced.busy);
    EXPECT_EQ(untraced.atEvent, traced.atEvent);
    ASSERT_EQ(traced.atEvent.size(), 4u) << "the event never ran";
    EXPECT_EQ(untraced.selected, traced.selected);
    EXPECT_EQ(untraced.atAddress, traced.atAddress);
    EXPECT_TRUE(untraced.memory == traced.memory);
    EXPECT_TRUE(untraced.sound == traced.sound);
    EXPECT_FALSE(traced.sound.empty());
  }
}

}  // namespace
}  // namespace tarv
