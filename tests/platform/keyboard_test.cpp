#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace pc {
namespace {

// Records every byte the keyboard delivers through IRQ 1, with its time.
struct KeyRecorder {
  Machine& m;
  std::vector<uint8_t> bytes;
  std::vector<Time> times;
  explicit KeyRecorder(Machine& machine) : m(machine) {
    m.setVector(0x09, m.installHandler(0x2000, "record keys", [this](Regs&) {
      bytes.push_back(m.in8(0x60));
      times.push_back(m.now());
      m.out8(kPicCommandPort, kEndOfInterrupt);
    }));
  }
};

TEST(Keyboard, KeysSendTheirSetOneSequences) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pressAndRelease;
  };
  const Case cases[] = {
      {"esc", {0x01, 0x81}},
      {"a", {0x1E, 0x9E}},
      {"enter", {0x1C, 0x9C}},
      {"kpenter", {0xE0, 0x1C, 0xE0, 0x9C}},
      {"up", {0xE0, 0x48, 0xE0, 0xC8}},
      {"down", {0xE0, 0x50, 0xE0, 0xD0}},
      {"left", {0xE0, 0x4B, 0xE0, 0xCB}},
      {"right", {0xE0, 0x4D, 0xE0, 0xCD}},
      {"kp8", {0x48, 0xC8}},
      {"kp2", {0x50, 0xD0}},
      {"kp4", {0x4B, 0xCB}},
      {"kp6", {0x4D, 0xCD}},
      {"del", {0xE0, 0x53, 0xE0, 0xD3}},
      {"f1", {0x3B, 0xBB}},
      {"f10", {0x44, 0xC4}},
      {"f11", {0x57, 0xD7}},
      {"f12", {0x58, 0xD8}},
      {"lshift", {0x2A, 0xAA}},
      {"lctrl", {0x1D, 0x9D}},
      {"lalt", {0x38, 0xB8}},
      {"space", {0x39, 0xB9}},
      {"0", {0x0B, 0x8B}},
  };
  for (const Case& c : cases) {
    Machine m;
    KeyRecorder keys(m);
    const auto key = keyByName(c.name);
    ASSERT_TRUE(key) << c.name;
    m.keyboard().press(*key);
    m.waitUntil(m.now() + 50 * kPicosPerMilli);
    m.keyboard().release(*key);
    m.waitUntil(m.now() + 50 * kPicosPerMilli);
    EXPECT_EQ(keys.bytes, c.pressAndRelease) << c.name;
  }
}

TEST(Keyboard, AHeldKeyRepeatsItsMakeCodeAfterTheTypematicDelay) {
  Machine m;
  KeyRecorder keys(m);
  const Time start = m.now();
  m.keyboard().press(*keyByName("right"));
  m.waitUntil(start + 2 * kPicosPerSecond);
  m.keyboard().release(*keyByName("right"));
  m.waitUntil(start + 3 * kPicosPerSecond);
  // Makes (E0 4D) at 0, 500 ms, then every 1/10.9 s; one break (E0 CD) at 2 s; no more.
  std::vector<Time> makes;
  for (size_t i = 1; i < keys.bytes.size(); ++i) {
    if (keys.bytes[i - 1] == 0xE0 && keys.bytes[i] == 0x4D) makes.push_back(keys.times[i] - start);
  }
  ASSERT_GE(makes.size(), 3u);
  EXPECT_LT(makes[0], 5 * kPicosPerMilli);
  EXPECT_NEAR(double(makes[1]), 500.0 * kPicosPerMilli, 5.0 * kPicosPerMilli);
  const double interval = double(makes[2] - makes[1]);
  EXPECT_NEAR(kPicosPerSecond / interval, 10.9, 0.1);
  // 2 s held: the first make, the one at 500 ms and 16 more before the release.
  EXPECT_EQ(makes.size(), 18u);
  ASSERT_GE(keys.bytes.size(), 2u);
  EXPECT_EQ(keys.bytes[keys.bytes.size() - 2], 0xE0);
  EXPECT_EQ(keys.bytes.back(), 0xCD);
}

TEST(Keyboard, TheNextByteWaitsUntilThePreviousOneIsRead) {
  Machine m;
  int interrupts = 0;
  // A handler that never reads port 60h: the controller keeps its byte.
  m.setVector(0x09, m.installHandler(0x2000, "no read", [&](Regs&) {
    ++interrupts;
    m.out8(kPicCommandPort, kEndOfInterrupt);
  }));
  m.keyboard().press(*keyByName("up"));  // two bytes: E0 48
  m.waitUntil(m.now() + 100 * kPicosPerMilli);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(m.in8(0x64) & 1, 1);  // output buffer full
  EXPECT_EQ(m.in8(0x60), 0xE0);
  m.waitUntil(m.now() + 100 * kPicosPerMilli);
  EXPECT_EQ(interrupts, 2);
  EXPECT_EQ(m.in8(0x60), 0x48);
}

TEST(Keyboard, CharactersMapToKeysAndShift) {
  struct Case {
    char c;
    uint8_t make;
    bool shift;
  };
  for (const Case c : {Case{'a', 0x1E, false}, Case{'A', 0x1E, true}, Case{'7', 0x08, false},
                       Case{' ', 0x39, false}, Case{'?', 0x35, true}}) {
    const auto typed = keyForCharacter(c.c);
    ASSERT_TRUE(typed) << c.c;
    EXPECT_EQ(typed->key.make, c.make) << c.c;
    EXPECT_EQ(typed->shift, c.shift) << c.c;
  }
  for (const char none : {'\x1b', '\t', '\x7f', '\0', char(0xE9)})
    EXPECT_FALSE(keyForCharacter(none));
}

}  // namespace
}  // namespace pc
