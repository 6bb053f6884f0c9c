// PNGs of every colour type through libpng, read from memory. libpng reports faults by longjmp, so
// the reading happens in one plain function whose locals all live in memory the jump preserves; the
// refusal is raised after the jump, once libpng's structures are released.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "tools/issue-builder/readers.h"

namespace tarv::issue {
namespace {

// A picture is brought down to its slot's size, so a photo as a camera takes it is fine; larger
// ones are refused before anything is allocated.
constexpr png_uint_32 kLargestSide = 8192;
constexpr std::size_t kLargestArea = std::size_t{4096} * 3072;  // a camera's 12 megapixels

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

enum class Outcome { ok, libpngFault, tooLarge };

// Every pixel as red, green, blue and alpha, and for an indexed PNG its colour numbers and
// its palette beside them (so that the builder can tell whether they are the issue's colours).
Outcome readPng(MemoryInput& input, Failure& failure, PngPicture& picture,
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
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  if (static_cast<std::size_t>(picture.width) * picture.height > kLargestArea) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::tooLarge;
  }
  const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    picture.palette.assign(256 * 4, 0);  // an index past the palette reads as transparent black
    for (int i = 0; i < count; ++i) {
      uint8_t* entry = &picture.palette[static_cast<std::size_t>(i) * 4];
      entry[0] = entries[i].red;
      entry[1] = entries[i].green;
      entry[2] = entries[i].blue;
      entry[3] = i < alphas ? alpha[i] : 255;
    }
    png_set_packing(png);  // one byte per pixel whatever the bit depth
  } else {
    png_set_expand(png);  // grey of 1, 2 and 4 bits to 8, and a tRNS colour to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t bytesPerPixel = indexed ? 1 : 4;
  // The transformations above leave one byte a pixel, or four: the rows are sized for that.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(picture.width) * bytesPerPixel) {
    png_error(png, "its pixels do not come to 8 bits a sample");
  }
  std::vector<uint8_t>& store = indexed ? picture.indices : picture.rgba;
  store.assign(static_cast<std::size_t>(picture.width) * picture.height * bytesPerPixel, 0);
  rows.resize(static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        store.data() + static_cast<std::size_t>(y) * picture.width * bytesPerPixel;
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
  constexpr std::size_t kSignatureBytes = 8, kChunkHead = 8, kChunkFrame = 12;  // + the CRC
  std::size_t at = kSignatureBytes;
  // Once a chunk's length and type can be read, libpng acts on the length, even where the
  // file ends before the chunk's CRC.
  while (bytes.size() >= kSignatureBytes && bytes.size() - at >= kChunkHead) {
    const std::size_t length = bigEndian(bytes, at);
    const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (bytes.size() - at < kChunkFrame || length > bytes.size() - at - kChunkFrame) {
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

PngPicture readPicturePng(std::span<const uint8_t> bytes, const std::string& file) {
  checkChunks(bytes, file);
  MemoryInput input{bytes};
  Failure failure;
  PngPicture picture;
  std::vector<png_bytep> rows;
  const Outcome outcome = readPng(input, failure, picture, rows);
  if (outcome == Outcome::tooLarge) {
    throw ContentError(
        {file}, "is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " pixels, more than the 12.5 million the builder takes (4096 x 3072)");
  }
  if (outcome == Outcome::ok) {
    if (picture.indexed()) {
      picture.rgba.resize(picture.indices.size() * 4);
      for (std::size_t p = 0; p < picture.indices.size(); ++p) {
        std::copy_n(&picture.palette[picture.indices[p] * std::size_t{4}], 4, &picture.rgba[p * 4]);
      }
    }
    return picture;
  }
  throw ContentError({file}, std::string("unreadable PNG: ") + failure.message);
}

}  // namespace tarv::issue
