// Makes one size of the desktop icon from the issue's own art: a square cut from a picture of
// content/ (the title's sun over its grid), scaled down by area so that each icon pixel is
// the mean of the picture pixels it covers, written as an RGBA PNG.
//
//   make-icon PICTURE X Y SIDE SIZE OUT
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows from the top
};

// libpng's simplified reader turns any PNG (the are 4-bit paletted) into RGBA.
bool readRgba(const char* path, Rgba& out, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    error = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool writeRgba(const char* path, const Rgba& picture, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path, 0, picture.pixels.data(), 0, nullptr)) {
    error = image.message;
    return false;
  }
  return true;
}

// How much of source pixel `pixel` (of unit width) the interval [from, to) covers.
double overlap(int pixel, double from, double to) {
  return std::max(0.0, std::min(to, pixel + 1.0) - std::max(from, static_cast<double>(pixel)));
}

// The square of `side` pixels at (x, y) scaled to `size` by area. The art is dithered, so the
// mean is taken in linear light: a checkerboard of black and white then looks as bright as
// it did on the screen.
Rgba cutAndScale(const Rgba& picture, int x, int y, int side, int size) {
  auto linear = [](uint8_t value) { return std::pow(value / 255.0, 2.2); };
  auto encoded = [](double value) {
    return static_cast<uint8_t>(std::lround(std::pow(value, 1 / 2.2) * 255.0));
  };
  const double step = static_cast<double>(side) / size;
  Rgba icon{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double top = y + row * step, left = x + column * step;
      double sum[4] = {0, 0, 0, 0};
      double weights = 0;
      // The last row and column end at the square's edge, whatever the rounding says.
      const int bottom = std::min(static_cast<int>(std::ceil(top + step)), y + side);
      const int right = std::min(static_cast<int>(std::ceil(left + step)), x + side);
      for (int sy = static_cast<int>(top); sy < bottom; ++sy) {
        for (int sx = static_cast<int>(left); sx < right; ++sx) {
          const double weight = overlap(sy, top, top + step) * overlap(sx, left, left + step);
          const uint8_t* p = &picture.pixels[(static_cast<size_t>(sy) * picture.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += weight * linear(p[c]);
          sum[3] += weight * p[3] / 255.0;
          weights += weight;
        }
      }
      uint8_t* q = &icon.pixels[(static_cast<size_t>(row) * size + column) * 4];
      for (int c = 0; c < 3; ++c) q[c] = encoded(sum[c] / weights);
      q[3] = static_cast<uint8_t>(std::lround(sum[3] / weights * 255.0));
    }
  }
  return icon;
}

bool parse(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 0 || parsed > 1 << 16) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, side = 0, size = 0;
  if (argc != 7 || !parse(argv[2], x) || !parse(argv[3], y) || !parse(argv[4], side) ||
      !parse(argv[5], size) || side == 0 || size == 0 || size > side) {
    std::fprintf(stderr, "usage: make-icon PICTURE X Y SIDE SIZE OUT (0 < SIZE <= SIDE)\n");
    return 2;
  }
  Rgba picture;
  std::string error;
  if (!readRgba(argv[1], picture, error)) {
    std::fprintf(stderr, "make-icon: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (x + side > picture.width || y + side > picture.height) {
    std::fprintf(stderr, "make-icon: %s is %d x %d, too small for a %d square at %d, %d\n", argv[1],
                 picture.width, picture.height, side, x, y);
    return 1;
  }
  if (!writeRgba(argv[6], cutAndScale(picture, x, y, side, size), error)) {
    std::fprintf(stderr, "make-icon: %s: %s\n", argv[6], error.c_str());
    return 1;
  }
  return 0;
}
