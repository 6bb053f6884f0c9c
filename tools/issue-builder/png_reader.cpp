// Indexed PNGs through libpng, read from memory. libpng reports faults by longjmp, so the
// reading happens in one plain function whose locals all live in memory the jump preserves;
// the refusal is raised after the jump, once libpng's structures are released.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "tools/issue-builder/readers.h"

namespace tarv::issue {
namespace {

// Larger pictures than any of the issue's are refused before anything is allocated.
constexpr png_uint_32 kLargestSide = 2048;

struct MemoryInput {
  std::span<const uint8_t> bytes;
  std::size_t position = 0;
};

struct Failure {
  char message[200] = {};
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (count > input->bytes.size() - input->position) png_error(png, "file ends early");
  std::memcpy(out, input->bytes.data() + input->position, count);
  input->position += count;
}

void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::strncpy(failure->message, message, sizeof failure->message - 1);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

enum class Outcome { ok, libpngFault, notIndexed };

Outcome readPng(MemoryInput& input, Failure& failure, IndexedImage& image,
                std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
  if (png == nullptr) return Outcome::libpngFault;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Outcome::libpngFault;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::libpngFault;
  }
  png_set_user_limits(png, kLargestSide, kLargestSide);
  // What a compressed text chunk expands to is bounded by the file's size, as the rest is.
  png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(input.bytes.size(), 1));
  png_set_read_fn(png, &input, readFromMemory);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::notIndexed;
  }
  png_set_packing(png);  // one byte per pixel whatever the bit depth
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  rows.resize(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        image.pixels.data() + static_cast<std::size_t>(y) * image.width;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Outcome::ok;
}

uint32_t bigEndian(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// libpng takes a chunk's length as it stands and allocates that much for a text or a
// palette chunk before reading it: every chunk must lie within the file before libpng sees it.
void checkChunks(std::span<const uint8_t> bytes, const std::string& file) {
  constexpr std::size_t kSignatureBytes = 8, kChunkFrame = 12;  // length, type, CRC
  std::size_t at = kSignatureBytes;
  while (bytes.size() >= kSignatureBytes && bytes.size() - at >= kChunkFrame) {
    const std::size_t length = bigEndian(bytes, at);
    const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (length > bytes.size() - at - kChunkFrame) {
      throw ContentError({file}, "unreadable PNG: the chunk at byte " + std::to_string(at) +
                                     " declares " + std::to_string(length) + " bytes, past the " +
                                     std::to_string(bytes.size()) + " of the file");
    }
    if (type == "IEND") return;
    at += kChunkFrame + length;
  }
  // A file cut short before IEND is libpng's to refuse, with its own message.
}

}  // namespace

IndexedImage readIndexedPng(std::span<const uint8_t> bytes, const std::string& file) {
  checkChunks(bytes, file);
  MemoryInput input{bytes};
  Failure failure;
  IndexedImage image;
  std::vector<png_bytep> rows;
  switch (readPng(input, failure, image, rows)) {
    case Outcome::ok:
      return image;
    case Outcome::notIndexed:
      throw ContentError({file}, "not an indexed (palette) PNG");
    case Outcome::libpngFault:
      break;
  }
  throw ContentError({file}, std::string("unreadable PNG: ") + failure.message);
}

}  // namespace tarv::issue
