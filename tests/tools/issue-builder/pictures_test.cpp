// The issue's pictures as people have them: PNGs of any colour type and size brought to their
// slots, the title's own colours, the banner drawn from the title, the previews, and issue 4's
// pictures taken by their colour numbers exactly as before.
#include "tools/issue-builder/pictures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/support/files.h"
#include "tests/tools/issue-builder/fixture_issue.h"
#include "tools/issue-builder/issue.h"

namespace tarv::issue {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;

// A PNG in one of libpng's simplified formats; `sample(x, y, channel)` gives each sample
// (16-bit formats take 0 to 65535).
std::vector<uint8_t> pngOf(int width, int height, png_uint_32 format,
                           const std::function<int(int, int, int)>& sample,
                           const std::vector<uint8_t>& colormap = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  const bool indexed = (format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const int channels = indexed ? 1 : static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(format));
  const bool wide = (format & PNG_FORMAT_FLAG_LINEAR) != 0;
  std::vector<uint8_t> narrow;
  std::vector<uint16_t> samples16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        if (wide) {
          samples16.push_back(static_cast<uint16_t>(sample(x, y, c)));
        } else {
          narrow.push_back(static_cast<uint8_t>(sample(x, y, c)));
        }
      }
    }
  }
  if (!colormap.empty()) image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  const void* pixels = wide ? static_cast<const void*>(samples16.data()) : narrow.data();
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, map));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, map))
      << image.message;
  bytes.resize(size);
  return bytes;
}

void writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  testing::writeText(file, std::string(bytes.begin(), bytes.end()));
}

// A PNG read back as 8-bit RGB.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t p = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[p], rgb[p + 1], rgb[p + 2]};
  }
};
Decoded decodePng(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGB;
  Decoded out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr));
  return out;
}

// Colour numbers of the title from its two planes, as the reader draws them.
IndexedImage titleOf(const BuiltIssue& issue) {
  const std::vector<uint8_t> plane0 = decodeStream(issue.titlePlanes[0], "plane 0");
  const std::vector<uint8_t> plane1 = decodeStream(issue.titlePlanes[1], "plane 1");
  IndexedImage title{464, 480, std::vector<uint8_t>(464 * 480)};
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 464; ++x) {
      const std::size_t byte = static_cast<std::size_t>(y * 58 + x / 8);
      const int bit = 7 - x % 8;
      title.pixels[static_cast<std::size_t>(y * 464 + x)] =
          static_cast<uint8_t>((plane0[byte] >> bit & 1) | (plane1[byte] >> bit & 1) << 1);
    }
  }
  return title;
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarv-pictures-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    testing::writeFixtureIssue(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A picture of four bands of colour, 300 x 200: fitted into the 464 x 480 of the title it
// leaves room above and below, which takes colour 0, the darkest.
TEST_F(PicturesTest, AFullColourPictureBecomesTheTitleInColoursOfItsOwn) {
  const Rgb bands[4] = {{0, 0, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
  writeBytes(dir_ / "pictures/title.png",
             pngOf(300, 200, PNG_FORMAT_RGB, [&](int x, int, int c) { return bands[x / 75][c]; }));
  const BuiltIssue issue = buildIssue(dir_);
  EXPECT_EQ(issue.madePictures, std::vector<std::string>{"pictures/title.png"});
  // Colours 0 to 3 are the picture's, dark to light; the rest of the palette is the file's.
  std::vector<uint8_t> palette = {0, 0, 32, 63, 0, 0, 0, 63, 0, 63, 63, 63};
  for (int c = 4; c < 16; ++c) palette.insert(palette.end(), {42, 0, uint8_t(c)});
  EXPECT_EQ(issue.titlePalette, palette);
  // Scaled by 464 / 300: 309 lines from line 85, the bands 116 pixels wide.
  const IndexedImage title = titleOf(issue);
  struct Point {
    int x, y, colour;
  };
  for (const Point& p :
       {Point{300, 84, 0}, Point{300, 85, 2}, Point{50, 300, 0}, Point{150, 300, 1},
        Point{300, 300, 2}, Point{460, 393, 3}, Point{460, 394, 0}}) {
    EXPECT_EQ(title.at(p.x, p.y), p.colour) << p.x << ", " << p.y;
  }
  // Row 480, which plane 0 alone carries and nothing shows, is colour 0.
  const std::vector<uint8_t> plane0 = decodeStream(issue.titlePlanes[0], "plane 0");
  ASSERT_EQ(plane0.size(), 481u * 58);
  EXPECT_TRUE(std::all_of(plane0.end() - 58, plane0.end(), [](uint8_t b) { return b == 0; }));
  // The preview shows the title where the reader does, from byte column 11, in its colours.
  const Decoded preview = decodePng(titlePreviewPng(issue));
  ASSERT_EQ(preview.width, 640);
  ASSERT_EQ(preview.height, 480);
  EXPECT_EQ(preview.at(88 + 150, 300), (Rgb{255, 0, 0}));
  EXPECT_EQ(preview.at(88 + 460, 300), (Rgb{255, 255, 255}));
  EXPECT_EQ(preview.at(87, 300), (Rgb{0, 0, 130}));
}

// A smooth ramp from black to white across the title: dithered, neighbouring pixels of a
// row mix two colours; not dithered, the colours only ever step up from left to right.
TEST_F(PicturesTest, DitheringIsTheIssuesSetting) {
  writeBytes(dir_ / "pictures/title.png",
             pngOf(464, 480, PNG_FORMAT_GRAY, [](int x, int, int) { return x * 255 / 463; }));
  auto stepsDown = [](const IndexedImage& title) {
    int count = 0;
    for (int x = 1; x < 464; ++x) count += title.at(x, 200) < title.at(x - 1, 200);
    return count;
  };
  EXPECT_GT(stepsDown(titleOf(buildIssue(dir_))), 10);
  testing::writeText(dir_ / "strings.txt", "title = A\nprompt = Go? \ndither = off\n");
  EXPECT_EQ(stepsDown(titleOf(buildIssue(dir_))), 0);
}

// Colour numbers of the fixture's main palette, as 8-bit colours.
Rgb mainColour(int c) {
  const std::vector<uint8_t> palette = testing::fixtureMainPalette();
  Rgb rgb;
  for (int k = 0; k < 3; ++k) {
    rgb[static_cast<std::size_t>(k)] =
        static_cast<uint8_t>((palette[static_cast<std::size_t>(c * 3 + k)] * 255 + 31) / 63);
  }
  return rgb;
}

TEST(FitPictureTest, PicturesOfOtherSizesAndKindsAreFittedAndCentred) {
  // Black with a white block at x 23 to 68, y 27 to 80, twice as large in its slot.
  auto block = [](int x, int y) { return x >= 23 && x <= 68 && y >= 27 && y <= 80; };
  // The indexed picture's palette: main colour 9 at index 3 and colour 1 at index 7, so
  // that its colour numbers are not the slot's.
  std::vector<uint8_t> ownPalette(8 * 3, 0);
  for (int k = 0; k < 3; ++k) {
    ownPalette[static_cast<std::size_t>(3 * 3 + k)] = mainColour(9)[static_cast<std::size_t>(k)];
    ownPalette[static_cast<std::size_t>(7 * 3 + k)] = mainColour(1)[static_cast<std::size_t>(k)];
  }
  struct Point {
    int x, y, colour;
  };
  struct Case {
    const char* name;
    const char* slot;
    std::vector<uint8_t> png;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"8-bit grey, half the size",
       "pictures/background-left.png",
       pngOf(92, 108, PNG_FORMAT_GRAY, [&](int x, int y, int) { return block(x, y) ? 255 : 0; }),
       {{45, 53, 0}, {46, 54, 1}, {137, 161, 1}, {138, 162, 0}, {0, 0, 0}, {183, 215, 0}}},
      {"16-bit grey, half the size",
       "pictures/background-right.png",
       pngOf(92, 108, PNG_FORMAT_LINEAR_Y,
             [&](int x, int y, int) { return block(x, y) ? 65535 : 0; }),
       {{45, 53, 0}, {46, 54, 1}, {137, 161, 1}, {138, 162, 0}}},
      // 320 x 20 doubled is 640 x 40, from line 20; its transparent half is colour 0.
      {"RGBA, wide, half transparent",
       "pictures/banner.png",
       pngOf(320, 20, PNG_FORMAT_RGBA,
             [&](int x, int, int c) {
               return c == 3 ? (x < 160 ? 255 : 0) : mainColour(4)[static_cast<std::size_t>(c)];
             }),
       {{100, 19, 0}, {100, 20, 4}, {100, 59, 4}, {100, 60, 0}, {319, 40, 4}, {320, 40, 0}}},
      // 50 x 100 into 16 x 13: 7 x 13 from x 4.
      {"RGB, tall",
       "pictures/keycap-f2.png",
       pngOf(50, 100, PNG_FORMAT_RGB,
             [&](int, int, int c) { return mainColour(4)[static_cast<std::size_t>(c)]; }),
       {{3, 6, 0}, {4, 6, 4}, {10, 6, 4}, {11, 6, 0}, {4, 0, 4}, {4, 12, 4}}},
      {"indexed in colours of its own, twice the size",
       "pictures/keycap-f1.png",
       pngOf(
           32, 26, PNG_FORMAT_RGB_COLORMAP, [](int x, int, int) { return x < 16 ? 3 : 7; },
           ownPalette),
       {{0, 0, 9}, {7, 12, 9}, {8, 0, 1}, {15, 12, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureSlot& slot = pictureSlot(c.slot);
    const SlotPicture fitted = fitPicture(slot, readPicturePng(c.png, c.slot), c.slot,
                                          testing::fixtureMainPalette(), true);
    EXPECT_TRUE(fitted.converted);
    ASSERT_EQ(fitted.image.width, slot.width);
    ASSERT_EQ(fitted.image.height, slot.height);
    for (const Point& p : c.points) {
      EXPECT_EQ(fitted.image.at(p.x, p.y), p.colour) << p.x << ", " << p.y;
    }
    for (uint8_t colour : fitted.image.pixels) ASSERT_TRUE(slot.allowed >> colour & 1);
  }
}

// Over every picture slot of issue 4: colour numbers taken as they stand, the palettes as
// their files say, and the planes the same bytes as the builder has always made of them
// (FNV-1a over them all, as the builder made them before it could convert pictures).
TEST(IssueFourPicturesTest, AreTakenByTheirColourNumbersByteForByte) {
  const fs::path dir = TARV_ISSUE4_DIR;
  const BuiltIssue issue = buildIssue(dir);
  EXPECT_TRUE(issue.madePictures.empty());
  EXPECT_EQ(issue.titlePalette,
            readColourRows(testing::readFile(dir / "palettes/title.txt"), "title.txt", 16, 3));
  uint64_t hash = 0xcbf29ce484222325u;
  for (const std::vector<uint8_t>* part :
       {&issue.titlePlanes[0], &issue.titlePlanes[1], &issue.backgroundArt, &issue.frameImage,
        &issue.bannerImage, &issue.pressedButtons, &issue.keyCapImages}) {
    for (uint8_t byte : *part) hash = (hash ^ byte) * 0x100000001b3u;
  }
  EXPECT_EQ(hash, 10868670878473222178u);
}

// Without a banner or a title picture of its own the issue's title is drawn into them: each
// letter of the font, enlarged, is seen in the picture's lightest colours (lighter than any
// at its left edge, of the plate or the sky, where the name is). The title between two full
// blocks shows where the lettering begins and ends.
TEST_F(PicturesTest, WithoutPicturesOfItsOwnTheTitleIsDrawnIntoThem) {
  fs::remove(dir_ / "pictures/banner.png");
  fs::remove(dir_ / "pictures/title.png");
  fs::copy_file(fs::path(TARV_ISSUE4_DIR) / "font.txt", dir_ / "font.txt",
                fs::copy_options::overwrite_existing);
  testing::writeText(dir_ / "strings.txt", "title = █Lan #2█\nprompt = Go? \n");
  const BuiltIssue issue = buildIssue(dir_);
  EXPECT_EQ(issue.madePictures,
            (std::vector<std::string>{"pictures/title.png", "pictures/banner.png"}));
  const std::vector<uint8_t> title = {0xDB, 'L', 'a', 'n', ' ', '#', '2', 0xDB};
  const IndexedImage banner = drawBanner(title, issue.font, issue.mainPalette);
  EXPECT_EQ(issue.bannerImage, planarImage(banner, 4));
  const IndexedImage titlePicture = drawTitle(title, issue.font, issue.titlePalette);
  EXPECT_EQ(titleOf(issue).pixels,
            std::vector<uint8_t>(titlePicture.pixels.begin(), titlePicture.pixels.end() - 464));
  EXPECT_EQ(issue.titlePalette,
            readColourRows(testing::readFile(dir_ / "palettes/title.txt"), "title.txt", 16, 3));

  struct Case {
    const char* file;
    const IndexedImage& picture;
    const std::vector<uint8_t>& palette;
    int nameRows;  // the name lies above this row
  };
  for (const Case& c : {Case{"pictures/banner.png", banner, issue.mainPalette, 76},
                        Case{"pictures/title.png", titlePicture, issue.titlePalette, 200}}) {
    SCOPED_TRACE(c.file);
    const IndexedImage& picture = c.picture;
    for (uint8_t colour : picture.pixels) ASSERT_TRUE(pictureSlot(c.file).allowed >> colour & 1);
    auto brightness = [&](int colour) {
      const auto i = static_cast<std::size_t>(colour * 3);
      return 299 * c.palette[i] + 587 * c.palette[i + 1] + 114 * c.palette[i + 2];
    };
    int edge = 0;
    for (int y = 1; y < c.nameRows; ++y) {
      for (int x = 0; x < 8; ++x) edge = std::max(edge, brightness(picture.at(x, y)));
    }
    auto letter = [&](int x, int y) { return brightness(picture.at(x, y)) > edge; };
    int left = picture.width, right = -1, top = c.nameRows, bottom = -1;
    for (int y = 0; y < c.nameRows; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (!letter(x, y)) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    ASSERT_GT(right, left);
    const double scale = (right - left + 1) / (8.0 * static_cast<double>(title.size()));
    EXPECT_NEAR((bottom - top + 1) / 16.0, scale, 0.3);
    EXPECT_GT(scale, 2.5);  // large enough to read across the picture
    int agree = 0, cells = 0;
    for (std::size_t i = 0; i < title.size(); ++i) {
      for (int gy = 0; gy < 16; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          const bool lit =
              issue.font[title[i] * std::size_t{16} + static_cast<std::size_t>(gy)] >> (7 - gx) & 1;
          const int x = left + static_cast<int>((static_cast<double>(i * 8) + gx + 0.5) * scale);
          const int y = top + static_cast<int>((gy + 0.5) * scale);
          agree += letter(x, y) == lit;
          ++cells;
        }
      }
    }
    EXPECT_GT(agree, cells * 95 / 100) << agree << " of " << cells;
  }
}

}  // namespace
}  // namespace tarv::issue
