// The web page's PNG writer, a module of its own that the page loads only when it is asked
// for a picture (window.tarvendel.shown): the same libpng and the same bytes as the headless
// host's shots, kept out of the program the page starts with.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "host/common/png_writer.h"

extern "C" {

// Writes the picture of `width` x `height` pixels (0xRRGGBB each) at `pixels` to `path` as
// the headless host's `shot` would; 0 on success.
EMSCRIPTEN_KEEPALIVE int web_write_png(const uint32_t* pixels, int width, int height,
                                       const char* path) {
  pc::Vga::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
  const std::string problem = host::writePng(path, picture);
  if (problem.empty()) return 0;
  std::fprintf(stderr, "tarvendel: %s\n", problem.c_str());
  return 1;
}

}  // extern "C"
