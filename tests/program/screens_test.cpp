// The title sequence and the main screen end to end: palette uploads counted at the DAC
// ports, the planes and the DAC looked at on the frames where each screen stands, and a few
// golden pictures where the picture itself is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "resources/lzw.h"
#include "tests/support/golden.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;  // frames from the answers to the first menu page
constexpr int kTitleUploads = 1 + 32 + 31;

std::vector<uint8_t> scaled(std::span<const uint8_t> palette, int level) {
  std::vector<uint8_t> out;
  for (uint8_t v : palette) out.push_back(uint8_t((v * level) >> 5));
  return out;
}

// A full-palette upload named by what it shows: "black", "title 17", "main 32", or "?".
std::string nameOf(const DacUpload& u, const IssueAssets& a) {
  if (u.index != 0 || u.data.size() != 48) return "?";
  if (u.data == std::vector<uint8_t>(48, 0)) return "black";
  for (int level = 1; level <= 32; ++level) {
    if (u.data == scaled(a.titlePalette, level)) return "title " + std::to_string(level);
    if (u.data == scaled(a.mainPalette, level)) return "main " + std::to_string(level);
  }
  return "?";
}

// The whole-palette uploads written so far (an upload whose index is written but whose
// data still waits for the retrace does not count yet).
std::vector<const DacUpload*> fullUploads(const std::vector<DacUpload>& all) {
  std::vector<const DacUpload*> out;
  for (const DacUpload& u : all) {
    if (u.index == 0 && u.data.size() == 48) out.push_back(&u);
  }
  return out;
}

TEST(TitleSequence, RunsItsFramesWhateverKeysArePressed) {
  for (const bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "keys pressed through the title" : "no keys");
    ReaderRig rig;
    const IssueAssets& a = rig.assets();
    DacRecorder dac(rig.machine());
    int sent = 0;
    rig.type("n6").watch([&] {
      const bool inTitle =
          rig.machine().vga().graphics() && fullUploads(dac.uploads).size() < size_t(kTitleUploads);
      // Esc, Enter and the cursor keys, each pressed and let go: the title ignores them all.
      const uint8_t codes[] = {0x01, 0x1C, 0x48, 0x50, 0x4B, 0x4D, 0x3E};
      if (keys && inTitle && sent < 200) {
        const uint8_t code = codes[sent++ % 7];
        rig.machine().keyboard().sendBytes({code, uint8_t(code | 0x80)});
      }
    });
    rig.wait(kSettle).unwatch().check([&] {
      const std::vector<const DacUpload*> uploads = fullUploads(dac.uploads);
      std::vector<std::string> want = {"black"};
      for (int level = 1; level <= 32; ++level) want.push_back("title " + std::to_string(level));
      for (int level = 31; level >= 1; --level) want.push_back("title " + std::to_string(level));
      want.push_back("black");  // the main screen is composed in the dark...
      want.push_back("black");  // ...and its fade-in starts at level 0
      for (int level = 1; level <= 32; ++level) want.push_back("main " + std::to_string(level));
      ASSERT_EQ(uploads.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(nameOf(*uploads[i], a), want[i]) << "upload " << i;
        EXPECT_TRUE(uploads[i]->atRetraceStart) << "upload " << i;
      }
      // Fade-in, hold and fade-out: 32 + 210 + 31 frames from the first level-1 upload to
      // the last, one frame for each fade step.
      const uint64_t first = uploads[1]->frame, top = uploads[32]->frame;
      const uint64_t out = uploads[33]->frame, last = uploads[kTitleUploads - 1]->frame;
      EXPECT_EQ(top - first + 1, 32u);
      EXPECT_EQ(out - top - 1, 210u);
      EXPECT_EQ(last - out + 1, 31u);
      EXPECT_EQ(last - first + 1, 32u + 210 + 31);
      if (keys) {
        EXPECT_GT(sent, 100);
      }
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

TEST(TitleSequence, ShowsBothPlanesInColumnsElevenToSixtyEight) {
  ReaderRig rig;
  const IssueAssets& a = rig.assets();
  std::array<std::vector<uint8_t>, 2> planes;
  for (int p = 0; p < 2; ++p) {
    planes[p].assign(64000, 0);
    LzwWorkArea work{};
    lzwDecode(work, a.titlePlanes[p], planes[p]);
  }
  bool seen = false;
  rig.type("n6").watch([&] {
    // The first frame at full brightness is the title's hold.
    if (seen || !rig.machine().vga().graphics() || rig.program().brightness != 33) return;
    seen = true;
    EXPECT_EQ(rig.dac48(), std::vector<uint8_t>(a.titlePalette.begin(), a.titlePalette.end()));
    int wrong = 0;
    for (uint32_t offset = 0; offset < pc::Vga::kPlaneBytes; ++offset) {
      const uint32_t row = offset / 80, column = offset % 80;
      const bool inside = column >= 11 && column <= 68;
      for (int p = 0; p < 4; ++p) {
        const uint8_t want = inside && p < 2 ? planes[p][row * 58 + column - 11] : 0;
        wrong += rig.planeByte(p, offset) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Plane 0's stream holds a 481st row; it is not drawn past the screen's end.
    for (uint32_t offset = 38400; offset < 38400 + 160; ++offset) {
      EXPECT_EQ(rig.planeByte(0, offset), 0) << offset;
    }
  });
  rig.wait(kSettle).unwatch().check([&] { EXPECT_TRUE(seen); }).key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

// The four planes of the main screen as its layout gives them, before any text is drawn.
std::array<std::vector<uint8_t>, 4> composedPlanes(const IssueAssets& a) {
  std::array<std::vector<uint8_t>, 4> planes;
  for (auto& p : planes) p.assign(pc::Vga::kPlaneBytes, 0);
  for (uint32_t line = 75; line <= 434; ++line) {
    for (uint32_t x = 0; x < 80; ++x) planes[1][line * 80 + x] = planes[2][line * 80 + x] = 0xFF;
  }
  for (int panel = 0; panel < 2; ++panel) {
    const uint32_t column = panel == 0 ? 12 : 45;
    for (uint32_t line = 0; line < 216; ++line) {
      for (uint32_t x = 0; x < 23; ++x) {
        planes[0][(142 + line) * 80 + column + x] = a.backgroundArt[panel * 4968 + line * 23 + x];
      }
    }
  }
  auto block = [&](std::span<const uint8_t> image, uint32_t lines, uint32_t firstLine) {
    for (int i = 0; i < 4; ++i) {
      for (uint32_t b = 0; b < lines * 80; ++b) {
        planes[3 - i][firstLine * 80 + b] = image[i * lines * 80 + b];
      }
    }
  };
  block(a.frameImage, 50, 430);
  block(a.bannerImage, 80, 0);
  return planes;
}

TEST(MainScreen, IsComposedInTheDarkAndFadedInBeforeAnyText) {
  ReaderRig rig;
  const IssueAssets& a = rig.assets();
  DacRecorder dac(rig.machine());
  const std::array<std::vector<uint8_t>, 4> composed = composedPlanes(a);
  auto planesDiffering = [&] {
    int wrong = 0;
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < pc::Vga::kPlaneBytes; ++o)
        wrong += rig.planeByte(p, o) != composed[p][o];
    }
    return wrong;
  };
  // What the colours mean at chosen pixels: the field is colour 6, 7 over the art; banner
  // and frame cover the field's first and last five lines.
  const auto imageColour = [&](std::span<const uint8_t> image, int lines, int x, int line) {
    int colour = 0;
    for (int i = 0; i < 4; ++i) {
      colour |= ((image[i * lines * 80 + line * 80 + x / 8] >> (7 - x % 8)) & 1) << (3 - i);
    }
    return colour;
  };
  struct Pixel {
    std::string what;
    int x, y, colour;
  };
  std::vector<Pixel> pixels = {
      {"field above the text", 300, 85, 6},
      {"field left of the art", 8, 200, 6},
      {"field between the panels", 300, 250, 6},
      {"field below the text", 300, 420, 6},
      {"banner over the field's first lines", 5, 77, imageColour(a.bannerImage, 80, 5, 77)},
      {"frame over the field's last lines", 5, 432, imageColour(a.frameImage, 50, 5, 2)},
      {"banner", 320, 40, imageColour(a.bannerImage, 80, 320, 40)},
      {"frame", 600, 470, imageColour(a.frameImage, 50, 600, 40)},
  };
  for (int panel = 0; panel < 2; ++panel) {
    for (int set : {0, 1}) {  // the first art pixel that is clear, and the first that is set
      for (int i = 0; i < 184 * 216; ++i) {
        const int x = i % 184, line = i / 184;
        if (((a.backgroundArt[panel * 4968 + line * 23 + x / 8] >> (7 - x % 8)) & 1) == set) {
          pixels.push_back({"panel " + std::to_string(panel) + (set ? " set" : " clear"),
                            (panel == 0 ? 96 : 360) + x, 142 + line, set ? 7 : 6});
          break;
        }
      }
    }
  }
  bool sawDark = false, sawLit = false;
  rig.type("n6").watch([&] {
    const size_t uploads = fullUploads(dac.uploads).size();
    if (!sawDark && uploads == kTitleUploads + 1) {
      // composeMainScreen has run: everything is drawn, and all of it is black.
      sawDark = true;
      EXPECT_EQ(planesDiffering(), 0);
      EXPECT_EQ(rig.dac48(), std::vector<uint8_t>(48, 0));
      EXPECT_EQ(rig.program().brightness, 0);
      EXPECT_EQ(rig.machine().vga().mapMask(), 8);
    }
    if (!sawLit && uploads == kTitleUploads + 1 + 33) {
      // The fade-in has just ended: the stored palette, and still no text in plane 3.
      sawLit = true;
      EXPECT_EQ(planesDiffering(), 0);
      EXPECT_EQ(rig.dac48(), std::vector<uint8_t>(a.mainPalette.begin(), a.mainPalette.end()));
      for (const Pixel& p : pixels) EXPECT_EQ(rig.colourAt(p.x, p.y), p.colour) << p.what;
    }
  });
  rig.wait(kSettle).unwatch().check([&] {
    EXPECT_TRUE(sawDark);
    EXPECT_TRUE(sawLit);
  });
  rig.key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

// The quit fade ends at level 1, which stays on screen while the BIOS sets text mode: the
// mode set takes longer than a frame (registers, DAC, font and the cleared text buffer),
// so frames at level 1 are shown before the farewell screen, and none at level 0.
TEST(QuitFade, ItsLastLevelIsShownWhileTextModeIsSet) {
  ReaderRig rig;
  const IssueAssets& a = rig.assets();
  std::vector<std::string> shown;  // the graphics frames' levels after Esc
  rig.type("n6").wait(kSettle).watch([&] {
    if (!rig.machine().vga().graphics()) return;
    std::string name = "other";
    for (int level = 0; level <= 32; ++level) {
      if (rig.dac48() == scaled(a.mainPalette, level)) name = "main " + std::to_string(level);
    }
    shown.push_back(name);
  });
  rig.down("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  ASSERT_GE(shown.size(), 31u);
  EXPECT_EQ(shown.back(), "main 1");
  const auto levelOne = std::count(shown.begin(), shown.end(), "main 1");
  EXPECT_EQ(levelOne, 2);  // the frame of its upload and one more during the mode set
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "main 0"), 0);
}

TEST(GoldenPictures, ScreensWhereThePictureIsThePoint) {
  struct Case {
    const char* name;
    std::string keys;  // after the main screen has settled
    bool inArticle;    // Esc then goes back to the menu first
  };
  const Case cases[] = {
      {"menu-page-0", "", false},
      {"article-3-page-2", "enter:down:down:down:right:right", true},
      {"menu-page-1-item-19", "left:down:down:down:down:down:down", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    rig.type("n6").wait(kSettle);
    std::string keys = c.keys;
    while (!keys.empty()) {
      const size_t colon = keys.find(':');
      rig.key(keys.substr(0, colon)).wait(70);
      keys = colon == std::string::npos ? "" : keys.substr(colon + 1);
    }
    rig.wait(5).check(
        [&] { expectGoldenPicture(TARV_GOLDEN_DIR, c.name, rig.machine().vga().shownPicture()); });
    if (c.inArticle) rig.key("esc").wait(70);
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

}  // namespace
}  // namespace tarv::testing
