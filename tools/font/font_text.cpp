/*
 * Reads the font in a single forward pass: one index, n, moves over the split lines while each
 * glyph's header and then its 16 rows are checked and packed into bytes. Blank and ';' lines are
 * skipped only before a header and after the last glyph. The first misfit throws a FontError, so a
 * caller gets a complete font or none.
 */
#include "tools/font/font_text.h"

#include <cstdio>
#include <vector>

#include "text/lines.h"

namespace tarv::font {
namespace {

using text::splitLines;
using text::trim;

// The empty test comes first, so front() is not called on an empty view.
bool betweenGlyphs(std::string_view line) { return trim(line).empty() || line.front() == ';'; }

}  // namespace

Font readFontText(std::string_view text) {
  Font font{};
  const std::vector<std::string_view> lines = splitLines(text);
  std::size_t n = 0;
  for (int glyph = 0; glyph < 256; ++glyph) {
    while (n < lines.size() && betweenGlyphs(lines[n])) ++n;
    char expected[16];
    std::snprintf(expected, sizeof expected, "glyph %02X", glyph);
    // Here n equals the number of lines, which is the last line's number counted from 1, so it is
    // reported without the + 1 used below.
    if (n >= lines.size()) {
      throw FontError(static_cast<int>(n), -1, -1, std::string("ends before '") + expected + "'");
    }
    const std::string_view header = trim(lines[n]);
    char lower[16];
    std::snprintf(lower, sizeof lower, "glyph %02x", glyph);
    if (header != expected && header != lower) {
      throw FontError(static_cast<int>(n + 1), -1, -1, std::string("expected '") + expected + "'");
    }
    ++n;
    for (int row = 0; row < 16; ++row, ++n) {
      const int line = static_cast<int>(n + 1);
      if (n >= lines.size()) throw FontError(line, row, -1, "glyph has fewer than 16 lines");
      const std::string_view bits = lines[n];
      uint8_t value = 0;
      for (std::size_t x = 0; x < bits.size(); ++x) {
        const int column = static_cast<int>(x);
        if (x >= 8) throw FontError(line, row, column, "glyph line longer than 8 pixels");
        if (bits[x] != '#' && bits[x] != '.')
          throw FontError(line, row, column, "expected '#' or '.'");
        // The leftmost pixel lands in bit 7: "..##...." gives 20h | 10h = 30h.
        if (bits[x] == '#') value |= static_cast<uint8_t>(0x80 >> x);
      }
      if (bits.size() < 8) {
        throw FontError(line, row, static_cast<int>(bits.size()),
                        "glyph line shorter than 8 pixels");
      }
      font[static_cast<std::size_t>(glyph * 16 + row)] = value;
    }
  }
  for (; n < lines.size(); ++n) {
    if (!betweenGlyphs(lines[n])) {
      throw FontError(static_cast<int>(n + 1), -1, -1, "text after glyph FF");
    }
  }
  // The text screen's blanks: 00h, 20h and FFh must draw nothing.
  for (int glyph : {0x00, 0x20, 0xFF}) {
    // The glyph's place in the text is no longer known here, hence line -1 in the error.
    for (int row = 0; row < 16; ++row) {
      if (font[static_cast<std::size_t>(glyph * 16 + row)] != 0) {
        char name[8];
        std::snprintf(name, sizeof name, "%02X", glyph);
        throw FontError(-1, row, -1, std::string("glyph ") + name + " must be blank");
      }
    }
  }
  return font;
}

}  // namespace tarv::font
