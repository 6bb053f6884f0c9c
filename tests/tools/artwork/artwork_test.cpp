// Checks the issue's artwork sources against the rules the reader's drawing relies on:
// the font's blank and line-drawing glyphs, the pictures' sizes and colours, the cells
// the program draws digits into, and pressed keys that fit the frame around them.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/font/font_text.h"

namespace {

const std::string kSource = TARV_SOURCE_DIR;
const std::string kIssue = kSource + "/content/issue4/";

using Glyph = std::array<std::array<bool, 8>, 16>;
using Font = std::vector<Glyph>;

// The font through the one reader of its text form, as pixels.
Font readFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  tarv::font::Font bytes{};
  try {
    bytes = tarv::font::readFontText(text.str());
  } catch (const tarv::font::FontError& e) {
    ADD_FAILURE() << path << ": line " << e.line << ": " << e.what();
    return {};
  }
  Font font(256);
  for (std::size_t code = 0; code < font.size(); ++code)
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t x = 0; x < 8; ++x) font[code][y][x] = (bytes[code * 16 + y] << x) & 0x80;
  return font;
}

bool isBlank(const Glyph& g) {
  for (const auto& row : g)
    for (bool p : row)
      if (p) return false;
  return true;
}

// Lines [first, last] that hold any set pixel; {16, -1} for a blank glyph.
std::pair<int, int> usedLines(const Glyph& g) {
  int first = 16, last = -1;
  for (int y = 0; y < 16; ++y)
    for (bool p : g[y])
      if (p) first = std::min(first, y), last = std::max(last, y);
  return {first, last};
}

uint32_t column(const Glyph& g, int x) {
  uint32_t bits = 0;
  for (int y = 0; y < 16; ++y) bits |= uint32_t{g[y][x]} << y;
  return bits;
}

uint32_t row(const Glyph& g, int y) {
  uint32_t bits = 0;
  for (int x = 0; x < 8; ++x) bits |= uint32_t{g[y][x]} << x;
  return bits;
}

class FontFile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    font_ = readFont(kSource + "/" + GetParam());
    ASSERT_EQ(font_.size(), 256u);
  }
  Font font_;
};

TEST_P(FontFile, BlankGlyphsAreBlankAndOthersAreDrawn) {
  for (int code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(isBlank(font_[code])) << code;
  for (int code = 1; code < 0xFF; ++code)
    if (code != 0x20) {
      EXPECT_FALSE(isBlank(font_[code])) << std::hex << code;
    }
}

TEST_P(FontFile, LettersAndDigitsStandOnLines2To11WithDescendersTo14) {
  const std::string descenders = "gjpqy";
  for (char c = '!'; c <= '~'; ++c) {
    if (!isalnum(static_cast<unsigned char>(c))) continue;
    auto [first, last] = usedLines(font_[c]);
    EXPECT_GE(first, 2) << c;
    EXPECT_LE(last, descenders.find(c) != std::string::npos ? 14 : 11) << c;
    if (isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c))) {
      EXPECT_EQ(first, 2) << c;
      EXPECT_EQ(last, 11) << c;
    }
  }
  // The tune indicator drops a digit's line 9 and keeps lines 2-8 and 10-11; the page
  // counter shows lines 2-13: nothing of a digit may lie outside those.
  for (char c = '0'; c <= '9'; ++c) EXPECT_LE(usedLines(font_[c]).second, 11) << c;
}

// Every line that reaches a cell's edge must meet the lines of the next cell: the edge
// patterns are those of the plain single and double lines, and whatever meets the left
// edge also exists at the right edge of some glyph (likewise top and bottom).
TEST_P(FontFile, LineCharactersJoinFromCellToCell) {
  const uint32_t single_h = column(font_[0xC4], 0), double_h = column(font_[0xCD], 0);
  const uint32_t single_v = row(font_[0xB3], 0), double_v = row(font_[0xBA], 0);
  ASSERT_NE(single_h, 0u);
  ASSERT_NE(double_h, 0u);
  EXPECT_EQ(column(font_[0xC4], 7), single_h);
  EXPECT_EQ(column(font_[0xCD], 7), double_h);
  EXPECT_EQ(row(font_[0xB3], 15), single_v);
  EXPECT_EQ(row(font_[0xBA], 15), double_v);
  for (int code = 0xB3; code <= 0xDA; ++code) {
    const Glyph& g = font_[code];
    for (uint32_t edge : {column(g, 0), column(g, 7)})
      EXPECT_TRUE(edge == 0 || edge == single_h || edge == double_h) << std::hex << code;
    for (uint32_t edge : {row(g, 0), row(g, 15)})
      EXPECT_TRUE(edge == 0 || edge == single_v || edge == double_v) << std::hex << code;
  }
}

TEST_P(FontFile, BlocksAndShadesFillTheirCellsSeamlessly) {
  struct Block {
    int code, x0, x1, y0, y1;
  };
  for (Block b : {Block{0xDB, 0, 8, 0, 16}, Block{0xDC, 0, 8, 8, 16}, Block{0xDD, 0, 4, 0, 16},
                  Block{0xDE, 4, 8, 0, 16}, Block{0xDF, 0, 8, 0, 8}})
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(font_[b.code][y][x], x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
            << std::hex << b.code << " " << x << "," << y;
  // A shade repeats every 4 pixels and every 2 lines, so its cells tile.
  for (int code : {0xB0, 0xB1, 0xB2})
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(font_[code][y][x], font_[code][(y + 2) % 16][(x + 4) % 8]) << code;
}

TEST_P(FontFile, DotSquareAndTrianglesAreCentredAndMirrored) {
  for (int code : {0xFA, 0xFE}) {
    const Glyph& g = font_[code];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(g[y][x], g[15 - y][x]) << code;
        EXPECT_EQ(g[y][x], g[y][7 - x]) << code;
      }
  }
  auto [first, last] = usedLines(font_[0xFA]);
  EXPECT_LE(last - first, 2) << "the centred dot is small";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(font_[0x10][y][x], font_[0x11][y][7 - x]);
}

// One file is both the issue's font and the PC's ROM font.
INSTANTIATE_TEST_SUITE_P(Fonts, FontFile, testing::Values("content/issue4/font.txt"),
                         [](const testing::TestParamInfo<std::string>&) { return "issue"; });

// ---- pictures ----

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // colour numbers
  std::vector<png_color> palette;
  int at(int x, int y) const { return pixels[y * width + x]; }
};

Picture readPng(const std::string& name) {
  Picture pic;
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen((kIssue + "pictures/" + name).c_str(), "rb"),
                                             fclose);
  if (!file) {
    ADD_FAILURE() << "cannot open " << name;
    return pic;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "cannot read " << name;
    return Picture{};
  }
  png_init_io(png, file.get());
  png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE) << name;
  pic.width = static_cast<int>(png_get_image_width(png, info));
  pic.height = static_cast<int>(png_get_image_height(png, info));
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < pic.height; ++y)
    pic.pixels.insert(pic.pixels.end(), rows[y], rows[y] + pic.width);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) pic.palette.assign(colours, colours + count);
  png_destroy_read_struct(&png, &info, nullptr);
  return pic;
}

std::vector<std::array<int, 3>> readPalette(const std::string& name) {
  std::ifstream in(kIssue + "palettes/" + name);
  std::vector<std::array<int, 3>> colours;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::array<int, 3> c{};
    fields >> c[0] >> c[1] >> c[2];
    colours.push_back(c);
  }
  return colours;
}

struct PictureCase {
  const char* name;
  int width, height, maxColour;
  bool title;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PictureFile : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureFile, HasItsSizeColoursAndPalette) {
  const PictureCase& c = GetParam();
  Picture pic = readPng(c.name);
  ASSERT_EQ(pic.width, c.width);
  ASSERT_EQ(pic.height, c.height);
  for (uint8_t p : pic.pixels) ASSERT_LE(p, c.maxColour) << c.name;
  auto palette = readPalette(c.title ? "title.txt" : "main.txt");
  ASSERT_EQ(palette.size(), 16u);
  ASSERT_GE(pic.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const png_color& got = pic.palette[i];
    EXPECT_EQ(got.red, (palette[i][0] * 255 + 31) / 63) << c.name << " colour " << i;
    EXPECT_EQ(got.green, (palette[i][1] * 255 + 31) / 63) << c.name << " colour " << i;
    EXPECT_EQ(got.blue, (palette[i][2] * 255 + 31) / 63) << c.name << " colour " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFile,
                         testing::Values(PictureCase{"banner.png", 640, 80, 15, false},
                                         PictureCase{"frame.png", 640, 50, 15, false},
                                         PictureCase{"button-left.png", 56, 30, 15, false},
                                         PictureCase{"button-right.png", 56, 30, 15, false},
                                         PictureCase{"button-up.png", 56, 30, 15, false},
                                         PictureCase{"button-down.png", 56, 30, 15, false},
                                         PictureCase{"button-esc.png", 56, 30, 15, false},
                                         PictureCase{"button-enter.png", 56, 30, 15, false},
                                         PictureCase{"keycap-f1.png", 16, 13, 15, false},
                                         PictureCase{"keycap-f2.png", 16, 13, 15, false},
                                         PictureCase{"keycap-f3.png", 16, 13, 15, false},
                                         PictureCase{"keycap-f4.png", 16, 13, 15, false},
                                         PictureCase{"background-left.png", 184, 216, 1, false},
                                         PictureCase{"background-right.png", 184, 216, 1, false},
                                         PictureCase{"title.png", 464, 481, 3, true}),
                         [](const testing::TestParamInfo<PictureCase>& picture) {
                           std::string n = picture.param.name;
                           n = n.substr(0, n.find('.'));
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(Artwork, BannerAndFrameLeaveTheTextColoursAlone) {
  // 14 and 15 change with every text fade and 6 and 7 are the text field's background.
  for (const char* name : {"banner.png", "frame.png"})
    for (uint8_t p : readPng(name).pixels)
      ASSERT_TRUE(p != 6 && p != 7 && p != 14 && p != 15) << name << " uses colour " << int{p};
}

TEST(Artwork, DigitCellsOfTheFrameAreBlack) {
  // The program draws digits into plane 3 only, so they show as colour 8 on colour 0.
  Picture frame = readPng("frame.png");
  ASSERT_EQ(frame.width, 640);
  struct Cell {
    int byteColumn, firstLine, lastLine;
  };
  for (Cell cell : {Cell{76, 15, 23}, Cell{74, 25, 36}, Cell{76, 25, 36}})
    for (int y = cell.firstLine; y <= cell.lastLine; ++y)
      for (int x = cell.byteColumn * 8; x < cell.byteColumn * 8 + 8; ++x)
        EXPECT_EQ(frame.at(x, y), 0) << "byte column " << cell.byteColumn << " line " << y;
}

// A pressed key replaces its spot of the frame; its outermost pixels must be the frame's
// own, so that the key sinks without its outline jumping, and its inside must differ.
TEST(Artwork, PressedKeysFitTheirSpotsInTheFrame) {
  Picture frame = readPng("frame.png");
  ASSERT_EQ(frame.width, 640);
  struct Spot {
    const char* name;
    int byteColumn, line, width, height;
  };
  const Spot spots[] = {
      {"button-left.png", 2, 10, 56, 30}, {"button-right.png", 10, 10, 56, 30},
      {"button-up.png", 18, 10, 56, 30},  {"button-down.png", 26, 10, 56, 30},
      {"button-esc.png", 34, 10, 56, 30}, {"button-enter.png", 42, 10, 56, 30},
      {"keycap-f1.png", 50, 10, 16, 13},  {"keycap-f2.png", 50, 27, 16, 13},
      {"keycap-f3.png", 59, 10, 16, 13},  {"keycap-f4.png", 59, 27, 16, 13},
  };
  for (const Spot& s : spots) {
    Picture pressed = readPng(s.name);
    ASSERT_EQ(pressed.width, s.width);
    int differing = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        int released = frame.at(s.byteColumn * 8 + x, s.line + y);
        bool border = x == 0 || y == 0 || x == s.width - 1 || y == s.height - 1;
        if (border) {
          EXPECT_EQ(pressed.at(x, y), released) << s.name << " at " << x << "," << y;
        }
        differing += pressed.at(x, y) != released;
      }
    EXPECT_GT(differing, s.width * s.height / 4) << s.name << " hardly looks pressed";
  }
}

TEST(Artwork, TitleRowCarriedOnlyByPlane0UsesColours0And1) {
  Picture title = readPng("title.png");
  ASSERT_EQ(title.height, 481);
  for (int x = 0; x < title.width; ++x) EXPECT_LE(title.at(x, 480), 1) << x;
}

}  // namespace
