#include "tests/tools/issue-builder/fixture_issue.h"

#include <png.h>

#include <fstream>
#include <stdexcept>

namespace tarv::testing {
namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void writePng(const fs::path& file, const Picture& picture, bool rgb) {
  fs::create_directories(file.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  std::vector<uint8_t> colormap(16 * 3);
  for (int i = 0; i < 16; ++i) {
    colormap[static_cast<std::size_t>(i * 3)] = static_cast<uint8_t>(i * 16);
    colormap[static_cast<std::size_t>(i * 3 + 1)] = static_cast<uint8_t>(255 - i * 16);
    colormap[static_cast<std::size_t>(i * 3 + 2)] = static_cast<uint8_t>(i * 8);
  }
  std::vector<uint8_t> pixels;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t c = picture.colour(x, y);
      if (rgb) {
        pixels.insert(pixels.end(), {colormap[c % 16 * 3u], colormap[c % 16 * 3u + 1],
                                     colormap[c % 16 * 3u + 2]});
      } else {
        pixels.push_back(c);
      }
    }
  }
  if (rgb) {
    image.format = PNG_FORMAT_RGB;
  } else {
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    colormap.resize(256 * 3, 0);
  }
  if (!png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0,
                               rgb ? nullptr : colormap.data())) {
    throw std::runtime_error("cannot write " + file.string() + ": " + image.message);
  }
}

std::string fixtureMenu(int page, int items) {
  std::string text;
  for (int row = 0; row < 20; ++row) {
    std::string line;
    if (row == 0) line = page == 0 ? "  ═══ Fixture menu, page 1 ═══" : "  ═══ page 2 ═══";
    const int item = row - 3 + page * 13;
    if (row >= 3 && row < 16 && item < items) {
      // Padded by characters, not bytes: "►" takes three bytes in UTF-8.
      line = "   ► " + std::to_string(item);
      const int chars = 5 + static_cast<int>(std::to_string(item).size());
      line += std::string(static_cast<std::size_t>(25 - chars), ' ');
      line += "Item " + std::to_string(item);
    }
    text += line + "\n";
  }
  return text;
}

std::string fixtureArticle(int item, int pages) {
  std::string text;
  for (int p = 0; p < pages; ++p) {
    for (int row = 0; row < 20; ++row) {
      text += "Article " + std::to_string(item) + " page " + std::to_string(p) + " row " +
              std::to_string(row) + (row == 0 ? " ☼ ┌──┐ ░▒▓█" : "") + "\n";
    }
  }
  return text;
}

void writeFixtureIssue(const fs::path& dir, int count) {
  writeText(dir / "menu/page0.txt", fixtureMenu(0, count));
  if (count > 13) writeText(dir / "menu/page1.txt", fixtureMenu(1, count));
  std::string items = "# fixture items\n\n";
  for (int item = 0; item < count; ++item) {
    items += std::to_string(item) + " " + std::to_string(item < 13 ? 0 : 1) + " " +
             std::to_string(3 + item % 13) + " | Item " + std::to_string(item) + "\n";
    char name[32];
    std::snprintf(name, sizeof name, "articles/%02d.txt", item);
    writeText(dir / name, fixtureArticle(item, 1 + item % 3));
  }
  writeText(dir / "items.txt", items);

  std::string font = "; fixture font: a box for every glyph but the blanks\n";
  for (int glyph = 0; glyph < 256; ++glyph) {
    char header[16];
    std::snprintf(header, sizeof header, "glyph %02X\n", glyph);
    font += header;
    const bool blank = glyph == 0 || glyph == 0x20 || glyph == 0xFF;
    for (int row = 0; row < 16; ++row) {
      font += blank || row < 2 || row > 11 ? "........\n"
                                           : (row == 2 || row == 11 ? "######..\n" : "#....#..\n");
    }
  }
  writeText(dir / "font.txt", font);

  writeText(dir / "palettes/main.txt", [] {
    std::string s = "# colour: red green blue\n";
    for (int c = 0; c < 16; ++c) s += std::to_string(c * 4) + " " + std::to_string(63 - c) + " 0\n";
    return s;
  }());
  writeText(dir / "palettes/title.txt", [] {
    std::string s;
    for (int c = 0; c < 16; ++c)
      s += "42 0 " + std::to_string(c) + "  # colour " + std::to_string(c) + "\n";
    return s;
  }());
  writeText(dir / "palettes/pulse.txt", [] {
    std::string s;
    for (int step = 0; step < 16; ++step) {
      const std::string v = std::to_string(step * 4);
      s += v + " " + v + " " + v + " " + v + " " + v + " 63\n";
    }
    return s;
  }());
  writeText(dir / "palettes/ega-map.txt", "0 1 2 3 4 5 6 7\n8 9 10 11 12 13 14 15\n0\n");
  writeText(dir / "strings.txt",
            "title = Tarvendel Issue #4\nprompt = Use GUS for the Tarvendel Soundtrack?(Y/N) \n");
  std::string farewell;
  for (int cell = 0; cell < 13 * 80; ++cell) {
    farewell.push_back(static_cast<char>(cell % 7 == 0 ? 0xDB : 0x20));
    farewell.push_back(static_cast<char>(cell % 11 == 0 ? 0x8C : 0x07));
  }
  writeText(dir / "farewell.bin", farewell);

  auto stripes = [](int colours) {
    return [colours](int x, int y) { return static_cast<uint8_t>((x / 3 + y) % colours); };
  };
  writePng(dir / "pictures/banner.png", {640, 80, stripes(16)});
  writePng(dir / "pictures/frame.png", {640, 50, stripes(16)});
  for (const char* b : {"left", "right", "up", "down", "esc", "enter"}) {
    writePng(dir / (std::string("pictures/button-") + b + ".png"), {56, 30, stripes(16)});
  }
  for (int k = 1; k <= 4; ++k) {
    writePng(dir / ("pictures/keycap-f" + std::to_string(k) + ".png"), {16, 13, stripes(16)});
  }
  writePng(dir / "pictures/background-left.png", {184, 216, stripes(2)});
  writePng(dir / "pictures/background-right.png", {184, 216, stripes(2)});
  writePng(dir / "pictures/title.png",
           {464, 481, [](int x, int y) {
              return static_cast<uint8_t>(y == 480 ? x % 2 : (x / 5 + y / 7) % 4);
            }});
}

}  // namespace tarv::testing
