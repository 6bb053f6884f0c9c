// The display operations and the highlight, driven one by one on a machine in the 640 x 480
// mode: palette upload at a brightness, fades, retrace waits, the planar copy shapes.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "shell/tarvendel.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

// The program's records on a machine of their own, for driving its operations one by one.
struct DisplayBench {
  // Declared first because members are built in this order: the player, the kit, the program and
  // the recorder all take the machine, and `uploads` refers into `dac`. Moving it below them would
  // hand them a machine not yet built.
  pc::Machine machine;
  GusPlayer gus{machine};
  kit::SoundKit kit{machine};
  Tarvendel program{machine, issueAssets(), gus, kit};
  DacRecorder dac{machine};
  std::vector<DacUpload>& uploads = dac.uploads;

  // Runs `body` as the program would, in mode 12h.
  void run(const std::function<void()>& body) {
    // The mode is set inside the run, before `body`, so each test starts in mode 12h. The run must
    // end with Why::Exit, or the check below fails even if `body` met its own expectations.
    const pc::RunEnded end = machine.run([&] {
      pc::Regs r;
      r.ax = 0x0012;
      machine.intr(0x10, r);
      body();
    });
    EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
  }

  // Returns a copy, so a plane saved before an operation can be compared with the same plane after
  // it.
  std::vector<uint8_t> plane(int p) {
    const auto s = machine.vga().plane(p);
    return {s.begin(), s.end()};
  }
  // Component k of DAC register c lands at 3 * c + k, the order of a 48-byte palette, so the
  // result compares directly with the uploaded bytes.
  std::vector<uint8_t> dac48() {
    std::vector<uint8_t> out;
    for (int c = 0; c < 16; ++c) {
      for (int k = 0; k < 3; ++k) out.push_back(machine.vga().dac(c, k));
    }
    return out;
  }
  // Every bit plane filled with a pattern that no copy writes, so strays show.
  void fillPlanes(uint8_t value) {
    // With all four mask bits set, one poke reaches every plane. The mask is then left at plane 3
    // alone, so a copy into another plane has to select it.
    program.setMapMask(0x0F);
    for (uint32_t b = 0; b < pc::Vga::kPlaneBytes; ++b) machine.poke8(0xA0000 + b, value);
    program.setMapMask(8);
  }
};

std::vector<uint8_t> ramp48(uint8_t first) {
  std::vector<uint8_t> p(48);
  std::iota(p.begin(), p.end(), first);
  return p;
}

TEST(PaletteUpload, ScalesEveryComponentByTheBrightness) {
  struct Case {
    uint16_t level;
    uint8_t firstComponent;  // the palette holds first, first + 1, ... first + 47
    std::function<uint8_t(uint8_t)> expected;
  };
  // The expected value is c * level / 32, rounded down: at level 31 a component of 63 gives 1953 /
  // 32 = 61, and at level 1 only components from 32 up still give 1. Ramps from 0 and from 16
  // together cover the whole six-bit range, 0 to 63.
  const Case cases[] = {
      {32, 0, [](uint8_t c) { return c; }},
      {32, 16, [](uint8_t c) { return c; }},
      {1, 0, [](uint8_t c) { return uint8_t(c >= 32 ? 1 : 0); }},
      {1, 16, [](uint8_t c) { return uint8_t(c >= 32 ? 1 : 0); }},
      {0, 16, [](uint8_t) { return uint8_t(0); }},
      {16, 16, [](uint8_t c) { return uint8_t(c / 2); }},
      {31, 16, [](uint8_t c) { return uint8_t(c * 31 / 32); }},
  };
  for (const Case& c : cases) {
    DisplayBench bench;
    const std::vector<uint8_t> palette = ramp48(c.firstComponent);
    bench.run([&] {
      bench.program.brightness = c.level;
      bench.program.uploadPalette(palette);
    });
    // Fatal on failure, since the checks below index the first upload. A count of one also means
    // that the mode set in `run` is not recorded as an upload.
    ASSERT_EQ(bench.uploads.size(), 1u);
    EXPECT_EQ(bench.uploads[0].index, 0);
    EXPECT_TRUE(bench.uploads[0].atRetraceStart) << "level " << c.level;
    std::vector<uint8_t> want;
    for (uint8_t v : palette) want.push_back(c.expected(v));
    EXPECT_EQ(bench.uploads[0].data, want) << "level " << c.level;
    EXPECT_EQ(bench.dac48(), want) << "level " << c.level;
    // A plain upload leaves the brightness alone, unlike a fade, which moves it.
    EXPECT_EQ(bench.program.brightness, c.level);
  }
}

TEST(PaletteFade, UploadsEachLevelOnItsOwnFrame) {
  struct Case {
    uint16_t first, last;
    uint16_t brightnessAfter;
  };
  // A fade leaves the brightness one step past its last level: 32 becomes 33 going up, 1 becomes 0
  // going down. Past level 0 the 16-bit value wraps to 0xFFFF. Equal ends count as a fade up with
  // a single upload, so 5 to 5 leaves 6.
  const Case cases[] = {
      {1, 32, 33},      // the title's fade-in
      {31, 1, 0},       // the title's and the quit fade-out
      {0, 32, 33},      // the main screen's fade-in
      {32, 0, 0xFFFF},  // down to black: ends, one step past level 0
      {5, 5, 6},
  };
  const auto palette = issueAssets().mainPalette;
  for (const Case& c : cases) {
    DisplayBench bench;
    bench.run([&] { bench.program.fadePalette(palette, c.first, c.last); });
    const int step = c.first <= c.last ? 1 : -1;
    // Both ends count: 31 down to 1 gives (1 - 31) * -1 + 1 = 31 uploads, and 5 to 5 gives one.
    const size_t levels = size_t((c.last - c.first) * step + 1);
    ASSERT_EQ(bench.uploads.size(), levels) << c.first << " to " << c.last;
    for (size_t i = 0; i < levels; ++i) {
      const int level = c.first + step * int(i);
      std::vector<uint8_t> want;
      for (uint8_t v : palette) want.push_back(uint8_t((v * level) >> 5));
      EXPECT_EQ(bench.uploads[i].data, want) << "upload " << i << ", level " << level;
      EXPECT_TRUE(bench.uploads[i].atRetraceStart);
      if (i > 0) {
        EXPECT_EQ(bench.uploads[i].frame, bench.uploads[i - 1].frame + 1);
      }
    }
    EXPECT_EQ(bench.program.brightness, c.brightnessAfter);
  }
}

TEST(PaletteFade, AFadeOutLeavesLevelOneOnScreen) {
  DisplayBench bench;
  const auto palette = issueAssets().mainPalette;
  bench.run([&] { bench.program.fadePalette(palette, 31, 1); });
  // Almost black: every component of 32 or more shows as 1.
  std::vector<uint8_t> levelOne;
  for (uint8_t v : palette) levelOne.push_back(v >= 32 ? 1 : 0);
  EXPECT_EQ(bench.dac48(), levelOne);
  // Guards against a palette too dark to tell level 1 from black. The fade's brightness ends at 0,
  // but no upload is made at that level, so the DAC keeps level 1.
  EXPECT_NE(bench.dac48(), std::vector<uint8_t>(48, 0));
}

TEST(RetraceWait, TwoWaitsInARowAreAFrameApart) {
  DisplayBench bench;
  bench.run([&] {
    pc::Vga& vga = bench.machine.vga();
    // From the second round on, the first wait too is called at a retrace start, where the round
    // before ended.
    for (int i = 0; i < 3; ++i) {
      bench.program.waitRetrace();
      const uint64_t frame = vga.frameAt(bench.machine.now());
      EXPECT_EQ(bench.machine.now(), vga.frameStart(frame));
      bench.program.waitRetrace();  // called in the retrace: waits for the next
      EXPECT_EQ(vga.frameAt(bench.machine.now()), frame + 1);
      EXPECT_EQ(bench.machine.now(), vga.frameStart(frame + 1));
    }
    const uint64_t before = vga.frameAt(bench.machine.now());
    bench.program.waitFrames(10);
    EXPECT_EQ(vga.frameAt(bench.machine.now()), before + 10);
  });
}

// Image bytes that tell their plane, row and column apart and are never the fill.
std::vector<uint8_t> patterned(int width, int lines, int planes) {
  std::vector<uint8_t> image;
  for (int i = 0; i < planes; ++i) {
    for (int b = 0; b < width * lines; ++b) image.push_back(uint8_t(0x11 * (i + 1) + b * 7 + 1));
  }
  // 0x5A is the fill used by the copy test. Byte 120 of the first stored plane would be 0x11 + 840
  // + 1 = 858, which is 0x5A in eight bits; left so, a copy that skipped it would go unnoticed.
  for (uint8_t& v : image) v = v == 0x5A ? 0x5B : v;
  return image;
}

TEST(PlanarCopy, EachShapeWritesItsRectangleAndNothingElse) {
  // Must stay equal to the value that `patterned` avoids.
  constexpr uint8_t kFill = 0x5A;
  enum Shape { FullWidth, Rectangle, Restore, SinglePlane };
  struct Case {
    const char* name;
    Shape shape;
    uint16_t width, lines, destination;
    int plane;  // for the single-plane shape
  };
  const Case cases[] = {
      {"frame as a full-width block", FullWidth, 80, 50, 34400, 0},
      {"banner as a full-width block", FullWidth, 80, 80, 0, 0},
      {"pressed button", Rectangle, 7, 30, 35234, 0},
      {"pressed key cap", Rectangle, 2, 13, 36619, 0},
      {"button restored from the frame", Restore, 7, 30, 35242, 0},
      {"key cap restored from the frame", Restore, 2, 13, 35259, 0},
      {"art panel into plane 0", SinglePlane, 23, 216, 11405, 0},
      {"title plane into plane 1", SinglePlane, 58, 480, 11, 1},
  };
  const auto frame = issueAssets().frameImage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayBench bench;
    const int planes = c.shape == SinglePlane ? 1 : 4;
    const std::vector<uint8_t> image = patterned(c.width, c.lines, planes);
    uint64_t framesTaken = 0;
    bool endsAtRetraceStart = false;
    bench.run([&] {
      bench.fillPlanes(kFill);
      // Starting at a retrace start makes the frame count exact: a copy with one wait of its own
      // ends in the next frame, one without a wait in the same frame.
      bench.program.waitRetrace();
      pc::Vga& vga = bench.machine.vga();
      const uint64_t before = vga.frameAt(bench.machine.now());
      switch (c.shape) {
        case FullWidth:
          bench.program.copyFullWidthBlock(image, c.lines, c.destination);
          break;
        case Rectangle:
          bench.program.copyRectangle(image, c.width, c.lines, c.destination);
          break;
        case Restore:
          bench.program.restoreRectangle(c.width, c.lines, c.destination);
          break;
        case SinglePlane:
          // The copy takes no plane argument, so the plane has to be selected before it.
          bench.program.selectPlane(c.plane);
          bench.program.copySinglePlane(image, c.width, c.lines, c.destination);
          break;
      }
      framesTaken = vga.frameAt(bench.machine.now()) - before;
      // Its own retrace wait, then only the plane selections take bus cycles: four, and
      // the mask put back at plane 3.
      endsAtRetraceStart = bench.machine.now() == vga.frameStart(vga.frameAt(bench.machine.now())) +
                                                      5 * pc::Machine::kPortCycle;
    });
    // What each plane should hold inside the rectangle; planes the copy leaves alone keep
    // the fill.
    auto wanted = [&](int p, int row, int x) -> uint8_t {
      switch (c.shape) {
        case FullWidth:
        case Rectangle:  // stored plane 3 first
          return image[size_t(3 - p) * c.width * c.lines + size_t(row) * c.width + x];
        case Restore:
          return frame[size_t(3 - p) * 4000 + (c.destination - 34400) + row * 80 + x];
        case SinglePlane:
          return p == c.plane ? image[size_t(row) * c.width + x] : kFill;
      }
      return 0;
    };
    int wrong = 0;
    for (int p = 0; p < 4; ++p) {
      const std::vector<uint8_t> plane = bench.plane(p);
      for (uint32_t offset = 0; offset < pc::Vga::kPlaneBytes; ++offset) {
        // Signed arithmetic, so offsets above or left of the rectangle give negative values and
        // fail the test for `inside`.
        const int row = int(offset / 80) - c.destination / 80;
        const int x = int(offset % 80) - c.destination % 80;
        const bool inside = row >= 0 && row < c.lines && x >= 0 && x < c.width;
        const uint8_t want = inside ? wanted(p, row, x) : kFill;
        // The increment runs only on a mismatch, so every wrong byte is counted while just the
        // first five are printed.
        if (plane[offset] != want && wrong++ < 5) {
          ADD_FAILURE() << "plane " << p << " offset " << offset << ": " << int(plane[offset])
                        << ", want " << int(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (c.shape == Rectangle || c.shape == Restore) {
      // These begin with a retrace wait of their own and leave the mask at plane 3.
      EXPECT_EQ(framesTaken, 1u);
      EXPECT_TRUE(endsAtRetraceStart);
      EXPECT_EQ(bench.machine.vga().mapMask(), 8);
    } else {
      EXPECT_EQ(framesTaken, 0u);
    }
  }
}

TEST(Highlight, TakenAwayAnyNumberOfTimesLeavesThePageAsDrawn) {
  const IssueAssets& a = issueAssets();
  for (int page = 0; page < 2; ++page) {
    DisplayBench bench;
    Tarvendel& p = bench.program;
    bench.run([&] {
      p.state.menuPage = uint16_t(page);
      p.drawMenuPage();
      // Saved before the first highlight, this is the reference for every item on the page.
      const std::vector<uint8_t> drawn = bench.plane(3);
      // Page 0 holds items 0 to 12, page 1 items 13 to 25.
      for (int item = page * 13; item < page * 13 + 13; ++item) {
        SCOPED_TRACE("item " + std::to_string(item));
        p.state.currentItem = uint16_t(item);
        for (int times : {1, 2, 5}) {
          for (int i = 0; i < times; ++i) {
            p.highlightItem();
            // Inverted exactly over the label's cells, all 16 lines of each.
            const std::vector<uint8_t> lit = bench.plane(3);
            const uint32_t start = a.itemScreenOffsets[item];
            int changed = 0, wrong = 0;
            for (uint32_t o = 0; o < pc::Vga::kPlaneBytes; ++o) {
              // Unsigned: a line above the label wraps to a huge number and so fails `line < 16`.
              const uint32_t line = o / 80 - start / 80, x = o % 80;
              const bool inLabel = o >= start && line < 16 && x >= start % 80 &&
                                   x < start % 80 + a.itemLabelLengths[item];
              changed += lit[o] != drawn[o];
              // The cast matters: ~ promotes the byte to int, and without cutting it back to eight
              // bits no inverted byte would compare equal.
              wrong += lit[o] != (inLabel ? uint8_t(~drawn[o]) : drawn[o]);
            }
            EXPECT_EQ(wrong, 0);
            // A byte always differs from its own inverse, so every label byte counts as changed,
            // whatever was drawn there: 16 lines of one byte per cell.
            EXPECT_EQ(changed, 16 * a.itemLabelLengths[item]);
            p.unhighlightItem();
          }
          EXPECT_EQ(bench.plane(3), drawn) << times << " times";
        }
      }
    });
  }
}

}  // namespace
}  // namespace tarv::testing
