#include "host/common/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "host/common/output_file.h"

namespace host {

namespace {

// The picture's colours in order of first appearance and each pixel's index among them,
// or nothing when it holds more than a palette can.
bool indexPicture(const pc::Vga::Picture& picture, std::vector<uint32_t>& palette,
                  std::vector<uint8_t>& indices) {
  palette.clear();
  indices.resize(picture.pixels.size());
  uint32_t last = 0;
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t px = picture.pixels[i];
    if (palette.empty() || px != last) {
      const auto found = std::find(palette.begin(), palette.end(), px);
      if (found == palette.end()) {
        if (palette.size() == 256) return false;
        palette.push_back(px);
      }
      last = px;
      lastIndex = uint8_t(std::find(palette.begin(), palette.end(), px) - palette.begin());
    }
    indices[i] = lastIndex;
  }
  return true;
}

// The image in PNG's layout: paletted indices packed into bytes, or RGB.
struct Encoding {
  bool indexed = false;
  int depth = 8;
  std::vector<png_color> colours;
  std::vector<uint8_t> indices;
  std::vector<png_byte> row;
};

void appendToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), bytes, bytes + length);
}

void flushNothing(png_structp) {}

// libpng reports errors by jumping back here; nothing this function changes after the
// setjmp lives on in its own locals.
bool writeImage(std::vector<std::byte>& out, const pc::Vga::Picture& picture, Encoding& e) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, appendToMemory, flushNothing);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), e.depth,
               e.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (e.indexed) {
    png_set_PLTE(png, info, e.colours.data(), int(e.colours.size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    const size_t start = size_t(y) * size_t(picture.width);
    if (e.indexed) {
      // Pixels packed most significant bits first, as PNG orders them.
      const int perByte = 8 / e.depth;
      std::fill(e.row.begin(), e.row.end(), 0);
      for (int x = 0; x < picture.width; ++x) {
        const int shift = 8 - e.depth * (x % perByte + 1);
        e.row[size_t(x / perByte)] |= png_byte(e.indices[start + size_t(x)] << shift);
      }
    } else {
      const uint32_t* px = &picture.pixels[start];
      for (int x = 0; x < picture.width; ++x) {
        e.row[size_t(x) * 3] = png_byte(px[x] >> 16);
        e.row[size_t(x) * 3 + 1] = png_byte(px[x] >> 8);
        e.row[size_t(x) * 3 + 2] = png_byte(px[x]);
      }
    }
    png_write_row(png, e.row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string writePng(const std::string& path, const pc::Vga::Picture& picture) {
  // The VGA shows at most 16 colours at once: such a picture goes out as 4-bit indices, a
  // sixth of the RGB data to compress, and paletted lines compress best unfiltered.
  Encoding e;
  std::vector<uint32_t> palette;
  e.indexed = indexPicture(picture, palette, e.indices);
  if (e.indexed) {
    const size_t n = palette.size();
    e.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    for (uint32_t c : palette)
      e.colours.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    if (e.colours.empty()) e.colours.push_back({0, 0, 0});
  }
  e.row.assign(size_t(picture.width) * 3, 0);
  // Made in memory (a picture's PNG is some kilobytes), then written whole or not at all.
  std::vector<std::byte> png;
  if (!writeImage(png, picture, e)) return path + ": cannot make the PNG";
  return writeWholeFile(path, png);
}

}  // namespace host
