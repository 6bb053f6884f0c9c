#include "host/common/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

namespace host {
namespace {

TEST(PngWriter, PalettedWhereTheColoursFitAndTheSamePixelsBack) {
  struct Case {
    const char* name;
    int colours;
    int depth;  // 0: RGB
  };
  for (const Case c : {Case{"one colour", 1, 1}, Case{"the VGA's sixteen", 16, 4},
                       Case{"a palette's worth", 256, 8}, Case{"more than a palette", 300, 0}}) {
    SCOPED_TRACE(c.name);
    pc::Vga::Picture picture{37, 11, std::vector<uint32_t>(37 * 11)};
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      picture.pixels[i] = uint32_t((i * 7 % size_t(c.colours)) * 0x010203u) & 0xFFFFFF;
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("png-writer-" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(writePng(file.string(), picture), "");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    EXPECT_EQ((image.format & PNG_FORMAT_FLAG_COLORMAP) != 0, c.depth != 0);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    std::filesystem::remove(file);
    ASSERT_EQ(rgb.size(), picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const uint32_t back =
          uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
      ASSERT_EQ(back, picture.pixels[i]) << "pixel " << i;
    }
  }
}

}  // namespace
}  // namespace host
