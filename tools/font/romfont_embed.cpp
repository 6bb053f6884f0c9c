// Turns the font's text form (tools/font/font_text.h) into a C++ source holding its 4096
// bytes, the virtual PC's ROM font.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/font/font_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: romfont-embed FONT.txt OUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  tarv::font::Font font;
  try {
    font = tarv::font::readFontText(text.str());
  } catch (const tarv::font::FontError& e) {
    std::cerr << argv[1] << ":";
    if (e.line >= 0) std::cerr << " line " << e.line << ":";
    // Rows and columns are held from 0 but printed from 1, so column 0 reads "column 1".
    if (e.row >= 0) std::cerr << " row " << e.row + 1 << ":";
    if (e.column >= 0) std::cerr << " column " << e.column + 1 << ":";
    std::cerr << " " << e.what() << "\n";
    return 1;
  }
  // Opened only once the whole font has parsed: "w" empties the file, so a faulty font leaves an
  // earlier output as it was.
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  std::fprintf(out,
               "#include \"platform/romfont.h\"\nnamespace pc {\nnamespace {\nconst uint8_t "
               "kFont[4096] = {");
  // A line break before bytes 0, 16, 32 and so on puts one glyph on each line.
  for (std::size_t i = 0; i < font.size(); ++i)
    std::fprintf(out, "%s%u,", i % 16 ? "" : "\n", font[i]);
  std::fprintf(out, "};\n}\nstd::span<const uint8_t> romFont() { return kFont; }\n}\n");
  // Buffered bytes may reach the disk only at the close, so its failure fails the run too.
  return std::fclose(out) == 0 ? 0 : 1;
}
