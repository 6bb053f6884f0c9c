/*
 * Drives the sound kit on an emulated machine in virtual time. The rig writes a file, builds the
 * kit and schedules keystrokes, then runs setup and init inside the machine; the tests load, play,
 * stop and free after that. They check the chosen device, the load result, and that the timer and
 * DOS memory return to their earlier state.
 */
#include "kit/kit.h"

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pit.h"
#include "tests/support/machine_rig.h"

namespace pc {
namespace {

using kit::SoundKit;

// A machine whose current directory holds one file, with the file's name in memory.
struct KitRig {
  tarv::testing::MachineRig rig{{.purpose = "kit"}};
  Machine* machine = &rig.machine();
  // Declared after the rig, so the kit is destroyed before the machine it was built on.
  std::unique_ptr<SoundKit> kit;
  FarPtr name{0, 0x5000};

  explicit KitRig(const std::string& contents = "whatever") {
    rig.writeFile("TUNE.MOD", contents);
    kit = std::make_unique<SoundKit>(*machine);
    setName("tune.mod");
  }
  void setName(const std::string& n) { rig.placeName(n, name.segment); }
  // Answers the dialogue with the given keys, typed one after another.
  void setup(const std::string& keys) {
    // Keys go down 50 ms apart and stay down 20 ms: the first from 50 to 70 ms after now, the
    // second from 100 to 120, so no two overlap.
    Time at = machine->now();
    for (char c : keys) {
      const TypedKey k = c == '\r' ? TypedKey{*keyByName("enter")} : *keyForCharacter(c);
      at += 50 * kPicosPerMilli;
      machine->schedule(at, [this, k] { machine->keyboard().press(k.key); });
      machine->schedule(at + 20 * kPicosPerMilli,
                        [this, k] { machine->keyboard().release(k.key); });
    }
    machine->run([&] {
      kit->kitSetup();
      kit->kitInit();
    });
  }
};

TEST(Kit, DialogueChoosesTheDeviceWithDefaultsOnEnter) {
  struct Case {
    std::string keys;
    SoundKit::Device device;
  };
  for (const Case& c :
       {Case{"\r\r\r\r", SoundKit::Device::SoundBlaster},
        Case{"2\r\r\r", SoundKit::Device::SoundBlasterPro}, Case{"3\r", SoundKit::Device::DacLpt1},
        Case{"5\r", SoundKit::Device::Speaker}, Case{"6", SoundKit::Device::None}}) {
    KitRig rig;
    rig.setup(c.keys);
    EXPECT_EQ(rig.kit->device(), c.device) << c.keys;
  }
}

TEST(Kit, LoadFailsOnlyWhenTheFileCannotBeOpened) {
  KitRig rig("no module at all");
  rig.setup("6");
  // kitLoad returns true on failure, so EXPECT_FALSE here means the load succeeded.
  rig.machine->run([&] {
    EXPECT_FALSE(rig.kit->kitLoad(rig.name));  // opens: counts as loaded
    rig.kit->kitFree();
    rig.setName("missing.mod");
    EXPECT_TRUE(rig.kit->kitLoad(rig.name));
    rig.setName("../TUNE.MOD");  // names outside the current directory never open
    EXPECT_TRUE(rig.kit->kitLoad(rig.name));
  });
}

TEST(Kit, StopGivesTheTimerBackAndCyclesKeepDosMemory) {
  KitRig rig;
  rig.setup("1\r\r\r");
  // Both baselines are taken after setup, so what init itself installs or allocates does not count
  // as a change.
  const FarPtr biosClock = rig.machine->vector(0x08);
  const uint32_t freeBefore = rig.machine->dos().freeParagraphs();
  rig.machine->run([&] {
    // Many cycles make a small leak add up: one 16-byte paragraph lost per pass would leave the
    // final count 1000 short.
    for (int i = 0; i < 1000; ++i) {
      ASSERT_FALSE(rig.kit->kitLoad(rig.name));
      rig.kit->kitPlay();
      EXPECT_NE(rig.machine->vector(0x08), biosClock);
      rig.machine->waitUntil(rig.machine->now() + kPicosPerMilli * 30);
      rig.kit->kitStop();
      EXPECT_EQ(rig.machine->vector(0x08), biosClock);
      // 65536 is the timer's full count, the BIOS rate of about 18.2 ticks a second.
      EXPECT_EQ(rig.machine->pit().divisor(), 65536u);
      rig.kit->kitFree();
    }
  });
  EXPECT_EQ(rig.machine->dos().freeParagraphs(), freeBefore);
}

}  // namespace
}  // namespace pc
