#include "tests/reader/golden.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <vector>

#include "host/common/png_writer.h"

namespace tarv::testing {
namespace {

std::vector<uint8_t> rgbBytes(const pc::Vga::Picture& picture) {
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (uint32_t px : picture.pixels) {
    rgb.push_back(uint8_t(px >> 16));
    rgb.push_back(uint8_t(px >> 8));
    rgb.push_back(uint8_t(px));
  }
  return rgb;
}

// The PNG's pixels as RGB bytes, with its size; empty when it cannot be read.
std::vector<uint8_t> readPng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  width = int(image.width);
  height = int(image.height);
  return rgb;
}

}  // namespace

void expectGolden(const pc::Vga::Picture& picture, const std::string& name) {
  const std::string golden = std::string(TARV_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("TARV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    // Written by the host's own writer, as its screenshots are.
    const std::string error = host::writePng(golden, picture);
    EXPECT_EQ(error, "") << golden;
    return;
  }
  int width = 0, height = 0;
  const std::vector<uint8_t> want = readPng(golden, width, height);
  ASSERT_FALSE(want.empty()) << "cannot read " << golden;
  const std::vector<uint8_t> got = rgbBytes(picture);
  const bool same = width == picture.width && height == picture.height && got == want;
  if (!same) {
    const std::string actual = name + ".actual.png";
    host::writePng(actual, picture);
    size_t differing = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); i += 3) {
      differing += got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2];
    }
    ADD_FAILURE() << name << ": " << picture.width << " x " << picture.height << " shown, " << width
                  << " x " << height << " kept; " << differing << " pixels differ (see " << actual
                  << ")";
  }
}

}  // namespace tarv::testing
