#include "tests/support/golden.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/common/png_writer.h"
#include "tests/support/files.h"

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

using tarv::testing::readFile;

}  // namespace

pc::Vga::Picture readPicture(const std::filesystem::path& png) {
  pc::Vga::Picture picture;
  const std::vector<uint8_t> rgb = readPng(png.string(), picture.width, picture.height);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    picture.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  }
  return picture;
}

bool updatingGolden() {
  const char* update = std::getenv("TARV_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

void expectGoldenText(const std::filesystem::path& dir, const std::string& file,
                      const std::string& got) {
  const std::filesystem::path path = dir / file;
  if (updatingGolden()) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  const std::string want = readFile(path);
  ASSERT_FALSE(want.empty()) << "cannot read " << path;
  if (got == want) return;
  std::ofstream(file + ".actual", std::ios::binary) << got;
  std::istringstream a(want), b(got);
  std::string lineA, lineB;
  for (int n = 1;; ++n) {
    const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
    if (!moreA && !moreB) break;
    if (!moreA || !moreB || lineA != lineB) {
      ADD_FAILURE() << file << " differs at line " << n
                    << ":\n  kept:   " << (moreA ? lineA : "(end)")
                    << "\n  got:    " << (moreB ? lineB : "(end)") << "\n(all of it in " << file
                    << ".actual)";
      return;
    }
  }
}

void expectGoldenPicture(const std::filesystem::path& dir, const std::string& name,
                         const pc::Vga::Picture& picture) {
  const std::string golden = (dir / (name + ".png")).string();
  if (updatingGolden()) {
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
