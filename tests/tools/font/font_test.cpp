// The font's one reader of its text form, and the embedder that makes the PC's ROM font with
// it: the embedder refuses what the issue builder refuses, naming the line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/machine_rig.h"
#include "tools/font/font_text.h"

namespace tarv::font {
namespace {

// A font of blank glyphs but for 'A' (41h), whose top row is "#......#" and bottom row
// ".#.#.#.#". Line n of the text (from 1) is glyph (n - 1) / 17's header or row.
std::vector<std::string> fontLines() {
  std::vector<std::string> lines;
  for (int glyph = 0; glyph < 256; ++glyph) {
    char header[16];
    std::snprintf(header, sizeof header, "glyph %02X", glyph);
    lines.push_back(header);
    for (int row = 0; row < 16; ++row) lines.push_back("........");
  }
  lines[0x41 * 17 + 1] = "#......#";
  lines[0x41 * 17 + 16] = ".#.#.#.#";
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text = "; a test font\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

using tarv::testing::readFile;

TEST(FontText, ASetPixelIsABitFromBitSevenAtTheLeft) {
  const Font font = readFontText(joined(fontLines()));
  for (std::size_t i = 0; i < font.size(); ++i) {
    const uint8_t want = i == 0x41 * 16 ? 0x81 : i == 0x41 * 16 + 15 ? 0x55 : 0;
    EXPECT_EQ(font[i], want) << i;
  }
}

struct Embedded {
  int status;
  std::string errors;
  std::string source;
};

Embedded embed(const std::string& text) {
  const testing::ScratchDirectory dir("romfont-embed");
  dir.write("font.txt", text);
  const std::string command =
      std::string("'") + ROMFONT_EMBED_EXE + "' '" + (dir.path() / "font.txt").string() + "' '" +
      (dir.path() / "out.cpp").string() + "' 2>'" + (dir.path() / "errors.txt").string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir.path() / "errors.txt"),
          readFile(dir.path() / "out.cpp")};
}

// The source holds the bytes sixteen to a line, one glyph a line, after the array's opening.
TEST(RomfontEmbed, WritesOneGlyphALineOfTheRomFontsSource) {
  const Embedded e = embed(joined(fontLines()));
  ASSERT_EQ(e.status, 0) << e.errors;
  std::istringstream source(e.source.substr(e.source.find("kFont[4096] = {") + 15));
  std::vector<std::string> glyphs;
  for (std::string line; std::getline(source, line);)
    if (!line.empty()) glyphs.push_back(line);
  ASSERT_GT(glyphs.size(), 0x41u);
  EXPECT_EQ(glyphs[0x41], "129,0,0,0,0,0,0,0,0,0,0,0,0,0,0,85,");
  EXPECT_EQ(glyphs[0x42], "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_NE(e.source.find("std::span<const uint8_t> romFont()"), std::string::npos);
}

// What the issue builder refuses in font.txt the ROM font's embedder refuses too, with the
// same message: it reads the file with the same reader.
TEST(RomfontEmbed, RefusesWhatTheIssueBuilderRefuses) {
  struct Case {
    const char* name;
    int line;  // of fontLines(), from 0; the text has a comment line first
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a blank pixel that is not '.'", 0x41 * 17 + 3, "#.. ....",
       "line 1110: row 3: column 4: expected '#' or '.'"},
      {"a pixel of another letter", 0x41 * 17 + 3, "#..o....",
       "line 1110: row 3: column 4: expected '#' or '.'"},
      {"a short line", 0x41 * 17 + 5, "#.....", "line 1112: row 5: column 7: glyph line shorter"},
      {"glyphs out of order", 0x42 * 17, "glyph 43", "line 1124: expected 'glyph 42'"},
      {"a set pixel in glyph 20h", 0x20 * 17 + 7, "...#....", "row 7: glyph 20 must be blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = fontLines();
    lines[static_cast<std::size_t>(c.line)] = c.text;
    const Embedded e = embed(joined(lines));
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.errors.find(std::string("font.txt: ") + c.message), std::string::npos) << e.errors;
    const std::string builder = [&] {
      try {
        readFontText(joined(lines));
      } catch (const FontError& error) {
        return std::string(error.what());
      }
      return std::string("accepted");
    }();
    EXPECT_NE(e.errors.find(builder), std::string::npos) << builder;
  }
}

}  // namespace
}  // namespace tarv::font
