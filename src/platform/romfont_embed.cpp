// Turns the text-mode font's editable form (256 blocks of "glyph XX" and 16 lines of eight
// '#' or '.') into a C++ source holding its 4096 bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: romfont-embed FONT.txt OUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<unsigned char> font(4096, 0);
  std::string line;
  int glyph = -1, row = 0, lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline removes the '\n' but not the '\r' of a file with DOS line ends, which would make
    // each pixel line nine characters long and fail the check below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // The number is hexadecimal: "glyph 41" selects glyph 65, whose 16 lines fill font[1040] to
    // font[1055].
    if (line.rfind("glyph ", 0) == 0) {
      glyph = std::stoi(line.substr(6), nullptr, 16);
      row = 0;
      if (glyph < 0 || glyph > 255) {
        std::cerr << argv[1] << ":" << lineNo << ": bad glyph number\n";
        return 1;
      }
      continue;
    }
    // Stops at pixels before the first header, at a seventeenth line and at a wrong width, so the
    // index below stays within the 4096 bytes.
    if (glyph < 0 || row >= 16 || line.size() != 8) {
      std::cerr << argv[1] << ":" << lineNo << ": expected 8 pixels of a glyph's 16 lines\n";
      return 1;
    }
    unsigned char bits = 0;
    for (int x = 0; x < 8; ++x) {
      // The leftmost pixel is the top bit: "...##..." gives 0x18.
      if (line[x] == '#') bits = static_cast<unsigned char>(bits | (0x80 >> x));
    }
    font[glyph * 16 + row++] = bits;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  std::fprintf(out,
               "#include \"platform/romfont.h\"\nnamespace pc {\nnamespace {\nconst uint8_t "
               "kFont[4096] = {");
  for (int i = 0; i < 4096; ++i) std::fprintf(out, "%s%u,", i % 16 ? "" : "\n", font[i]);
  std::fprintf(out, "};\n}\nstd::span<const uint8_t> romFont() { return kFont; }\n}\n");
  std::fclose(out);
  return 0;
}
