// The text form of an 8 x 16 font, as content/issue4/font.txt holds it: 256 blocks, from
// "glyph 00" to "glyph FF" in order, each of 16 lines of eight pixels, '#' set and '.' clear.
// Blank lines and lines starting with ';' may stand between blocks. Glyphs 00h, 20h and FFh
// must be blank: the text screen draws them as nothing. One reader for everything that reads
// the file: the issue builder, the ROM font's embedder and the artwork's checks.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarv::font {

// 256 glyphs of 16 bytes, top line first, bit 7 the leftmost pixel.
using Font = std::array<uint8_t, 4096>;

// What does not fit the format, and where: the line of the text (from 1), the glyph's row
// and the pixel's column (from 0), each -1 where it does not apply.
class FontError : public std::runtime_error {
 public:
  FontError(int atLine, int atRow, int atColumn, const std::string& message)
      : std::runtime_error(message), line(atLine), row(atRow), column(atColumn) {}
  int line, row, column;
};

Font readFontText(std::string_view text);

}  // namespace tarv::font
