// The soundtrack through the backends end to end: Y with a GUS, the failed first load on
// that path, and which backend operations each soundtrack key and the end call, told from
// what they do on the machine (DOS calls, timer and card ports).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "gusplayer/playerstate.h"
#include "platform/bios.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;
constexpr int kHandler = 70;

bool isCardPort(uint16_t port) {
  return (port >= 0x220 && port <= 0x22F) || (port >= 0x320 && port <= 0x327);
}

// Everything the backends could touch, recorded between two steps.
struct BackendTrace {
  std::vector<uint8_t> dos;        // function numbers
  std::vector<uint16_t> divisors;  // timer channel 0 divisors written, low byte then high
  int cardWrites = 0;
  int timerModeWrites = 0;

  bool has(uint8_t function) const {
    return std::find(dos.begin(), dos.end(), function) != dos.end();
  }
  // Song memory given back before any tune file is opened: the release of the tune that
  // played (a load may free working buffers of its own after the open).
  bool releasedBeforeLoad() const {
    const auto open = std::find(dos.begin(), dos.end(), 0x3D);
    return std::find(dos.begin(), open, 0x49) != open;
  }
};

class Tracer {
 public:
  explicit Tracer(ReaderRig& rig) : rig_(rig) {
    rig.recordDosCalls();
    rig.machine().setPortTrace([this](uint16_t port, uint32_t value, bool isWrite, int) {
      if (!isWrite || !on_) return;
      if (isCardPort(port)) ++trace_.cardWrites;
      if (port == 0x43) {
        ++trace_.timerModeWrites;
        low_.reset();
      }
      if (port == 0x40) {
        if (low_) {
          trace_.divisors.push_back(uint16_t(*low_ | (value << 8)));
          low_.reset();
        } else {
          low_ = uint8_t(value);
        }
      }
    });
  }
  ~Tracer() { rig_.machine().setPortTrace(nullptr); }

  void start() {
    on_ = true;
    trace_ = {};
    dosFrom_ = rig_.dosCalls().size();
  }
  // What was recorded since start(); still recording.
  BackendTrace now() const {
    BackendTrace t = trace_;
    t.dos.assign(rig_.dosCalls().begin() + long(dosFrom_), rig_.dosCalls().end());
    return t;
  }

 private:
  ReaderRig& rig_;
  bool on_ = false;
  BackendTrace trace_;
  size_t dosFrom_ = 0;
  std::optional<uint8_t> low_;
};

TEST(GusPath, YesWithACardPlaysThroughTheGusPlayer) {
  ReaderRig rig(RigSetup{.gusCard = true});
  Tarvendel& p = rig.program();
  GusPlayerState& player = rig.gus().state();
  rig.type("y").wait(kSettle).check([&] {
    EXPECT_EQ(p.soundBackend, 1);
    EXPECT_TRUE(rig.machine().vga().graphics());
    EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 0));
    EXPECT_EQ(rig.machine().vector(0x08), player.timerHandler);
    // Started with the chain rate cleared: the BIOS clock is never entered.
    EXPECT_GT(player.ticksSinceStart, 300u);
    EXPECT_EQ(player.chainedTicks, 0u);
    EXPECT_EQ(player.channels[0].period, 428);  // tune 1's C-2
  });
  rig.key("f3").wait(20).check([&] {
    EXPECT_EQ(p.tuneSlot, 3);
    EXPECT_EQ(rig.machine().vector(0x08), player.timerHandler);
    EXPECT_LT(player.ticksSinceStart, 30u);     // from its beginning
    EXPECT_EQ(player.channels[0].period, 285);  // tune 3's G-2
  });
  rig.key("esc");
  const pc::RunEnded end = rig.run(400);
  EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(rig.machine().vector(0x08).segment, pc::Machine::kBiosSegment);
}

// Loads take the time they took on the PC: the issue's first tune (94 KB, read from disk and
// uploaded to the card five port accesses a byte) spans many frames, during which the
// player's banner stands on the text screen and the timer goes on ticking; F2's tune (116
// KB) holds its key cap pressed as long.
TEST(GusPath, LoadsSpanFramesWithTheBannerOrTheKeyCapShown) {
  ReaderRig rig(RigSetup{.gusCard = true, .issueTunes = true});
  const IssueAssets& a = rig.assets();
  constexpr uint32_t kF2Cap = 36610;
  int bannerFrames = 0, capRun = 0, longestCapRun = 0;
  uint32_t biosTicksAtBanner = 0, biosTicksAtGraphics = 0;
  rig.down("y").watch([&] {
    const bool banner = !rig.machine().vga().graphics() &&
                        rig.textRow(3).find("GUS Module Player") != std::string::npos;
    if (banner && bannerFrames++ == 0) biosTicksAtBanner = rig.machine().bios().tickCount();
    if (rig.machine().vga().graphics() && biosTicksAtGraphics == 0) {
      biosTicksAtGraphics = rig.machine().bios().tickCount();
    }
  });
  rig.wait(2).up("y").wait(kSettle).unwatch().check([&] {
    // About 0.6 s of loading at 70 frames a second, and the BIOS clock ticked through it
    // (18.2 a second) until the player took the timer.
    EXPECT_GE(bannerFrames, 35);
    EXPECT_LE(bannerFrames, 60);
    EXPECT_GE(biosTicksAtGraphics - biosTicksAtBanner, 8u);
  });
  rig.down("f2").watch([&] {
    const bool pressed = rig.rectangleShows(a.keyCapImages.subspan(104, 104), 2, 13, kF2Cap);
    capRun = pressed ? capRun + 1 : 0;
    longestCapRun = std::max(longestCapRun, capRun);
  });
  // Down pressed while the tune loads (and released after it, before the key repeats) is
  // latched and handled once the switch is done.
  rig.wait(3).up("f2").wait(25).down("down").check(
      [&] { EXPECT_TRUE(rig.rectangleShows(a.keyCapImages.subspan(104, 104), 2, 13, kF2Cap)); });
  rig.wait(25).up("down").wait(kHandler).unwatch().check([&] {
    EXPECT_EQ(rig.program().tuneSlot, 2);
    EXPECT_GE(longestCapRun, 35);  // about 0.7 s at 60 frames a second
    EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, kF2Cap));
  });
  rig.wait(kHandler).check([&] { EXPECT_EQ(rig.program().state.currentItem, 1); });
  rig.key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

TEST(GusPath, AMissingFirstTuneEndsWithTheMessageAfterTheBanner) {
  ReaderRig rig(RigSetup{.tunes = {1, 2}, .gusCard = true});
  // What the text screen held just before each mode set.
  std::vector<std::string> screenBeforeModeSet;
  const pc::FarPtr bios = rig.machine().vector(0x10);
  rig.machine().setVector(0x10, rig.machine().installHandler(0xE000, "video tap", [&](pc::Regs& r) {
    if (r.ah() == 0x00) {
      std::string rows;
      for (int row = 0; row < 8; ++row) rows += rig.textRow(row) + "\n";
      screenBeforeModeSet.push_back(rows);
    }
    rig.machine().callFar(bios, r);
  }));
  rig.recordDosCalls();
  rig.down("y");  // the program ends on this answer
  const pc::RunEnded end = rig.run(200);
  EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
  EXPECT_EQ(end.code, 0);
  EXPECT_FALSE(rig.everInGraphics());
  EXPECT_EQ(rig.program().soundBackend, 1);
  // Mode 3 at the start, then once more to clear the banner for the message.
  ASSERT_EQ(screenBeforeModeSet.size(), 2u);
  EXPECT_NE(screenBeforeModeSet[1].find("GUS Module Player"), std::string::npos)
      << screenBeforeModeSet[1];
  EXPECT_EQ(rig.machine().bios().bellCount(), 1);
  EXPECT_EQ(rig.textRow(0), std::string(80, ' '));
  EXPECT_EQ(rig.textRow(2).substr(0, 16), "Module Not Found");
  EXPECT_EQ(rig.machine().vector(0x09).segment, pc::Machine::kBiosSegment);
  EXPECT_EQ(rig.machine().vector(0x16).segment, pc::Machine::kBiosSegment);
  // The banner, the hook, the failed open, the unhook, the message, the end.
  const std::vector<uint8_t> afterAnswer(rig.dosCalls().begin() + 3, rig.dosCalls().end());
  const std::vector<uint8_t> want = {0x09, 0x35, 0x35, 0x25, 0x25, 0x3D, 0x25, 0x25, 0x09, 0x4C};
  EXPECT_EQ(afterAnswer, want);
}

TEST(BackendCalls, EachSoundtrackKeyCallsOnlyWhatItNeeds) {
  struct Case {
    const char* name;
    bool gus;
    std::string setup;  // keys from the first menu page on
    std::string key;
    bool stop, release, load, start;
  };
  const Case cases[] = {
      {"GUS: F2 while tune 1 plays", true, "", "f2", true, true, true, true},
      {"GUS: F4 while tune 1 plays", true, "", "f4", true, true, false, false},
      {"GUS: F1 after F4 loads and starts only", true, "f4", "f1", false, false, true, true},
      {"GUS: F4 with the music off", true, "f4", "f4", false, false, false, false},
      {"GUS: F1 while tune 1 plays", true, "", "f1", false, false, false, false},
      {"GUS: Esc while a tune plays", true, "", "esc", true, true, false, false},
      {"GUS: Esc after F4", true, "f4", "esc", false, false, false, false},
      {"kit: F2 while tune 1 plays", false, "", "f2", true, true, true, true},
      {"kit: F1 after F4 loads and starts only", false, "f4", "f1", false, false, true, true},
      {"kit: Esc while a tune plays", false, "", "esc", true, true, false, false},
      {"kit: Esc after F4", false, "f4", "esc", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig(RigSetup{.gusCard = c.gus});
    Tracer tracer(rig);
    BackendTrace seen;
    rig.type(c.gus ? "y" : "n6").wait(kSettle);
    if (!c.setup.empty()) rig.keys(c.setup);
    rig.check([&] { tracer.start(); });
    if (c.key == "esc") {
      // The run ends inside the handler: the trace is read when it has.
      rig.key("esc");
      EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
      seen = tracer.now();
    } else {
      rig.key(c.key).wait(40).check([&] { seen = tracer.now(); }).key("esc");
      EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
    }
    // Stop gives the timer its standard rate back (divisor 0, 65536); start sets the
    // backend's own rate. Release gives song memory back to DOS; load
    // opens the tune file.
    const bool stopped = std::count(seen.divisors.begin(), seen.divisors.end(), 0) > 0;
    const bool started =
        std::any_of(seen.divisors.begin(), seen.divisors.end(), [](uint16_t d) { return d != 0; });
    EXPECT_EQ(stopped, c.stop);
    EXPECT_EQ(seen.releasedBeforeLoad(), c.release);
    EXPECT_EQ(seen.has(0x3D), c.load);
    EXPECT_EQ(started, c.start);
    if (c.setup == "f4" && !c.load) {
      // No tune plays, so nothing at all reaches the card or the timer.
      EXPECT_EQ(seen.cardWrites, 0);
      EXPECT_EQ(seen.timerModeWrites, 0);
    }
  }
}

}  // namespace
}  // namespace tarv::testing
