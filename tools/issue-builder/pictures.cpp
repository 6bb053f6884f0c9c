#include "tools/issue-builder/pictures.h"

#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "tools/issue-builder/issue.h"

namespace tarv::issue {
namespace {

// Colours 6 and 7 are the text field's, 14 and 15 the text's, which the page fades change:
// the main screen's pictures keep to the others so that they stand still and apart.
constexpr uint16_t kMainColours = 0x3F3F;
constexpr const char* kMainColoursText = "colours 0 to 5 and 8 to 13";

constexpr PictureSlot kSlots[] = {
    {"pictures/title.png", "title", 464, 481, 2, true, 0x000F, "colours 0 to 3"},
    {"pictures/background-left.png", "left background", 184, 216, 1, false, 0x0003,
     "colours 0 and 1"},
    {"pictures/background-right.png", "right background", 184, 216, 1, false, 0x0003,
     "colours 0 and 1"},
    {"pictures/frame.png", "frame", 640, 50, 4, false, kMainColours, kMainColoursText},
    {"pictures/banner.png", "banner", 640, 80, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-left.png", "Left button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-right.png", "Right button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-up.png", "Up button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-down.png", "Down button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-esc.png", "Esc button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/button-enter.png", "Enter button", 56, 30, 4, false, kMainColours, kMainColoursText},
    {"pictures/keycap-f1.png", "F1 key cap", 16, 13, 4, false, kMainColours, kMainColoursText},
    {"pictures/keycap-f2.png", "F2 key cap", 16, 13, 4, false, kMainColours, kMainColoursText},
    {"pictures/keycap-f3.png", "F3 key cap", 16, 13, 4, false, kMainColours, kMainColoursText},
    {"pictures/keycap-f4.png", "F4 key cap", 16, 13, 4, false, kMainColours, kMainColoursText},
};

constexpr int kTitleShownLines = 480;
constexpr std::size_t kLargestPicture = std::size_t(48) << 20;

bool isTitle(const PictureSlot& slot) { return slot.ownsColours; }
int shownLines(const PictureSlot& slot) { return isTitle(slot) ? kTitleShownLines : slot.height; }

using Rgb = std::array<uint8_t, 3>;

Rgb toRgb8(std::span<const uint8_t> palette63, int colour) {
  Rgb rgb;
  for (int k = 0; k < 3; ++k) {
    const int v = palette63[static_cast<std::size_t>(colour * 3 + k)];
    rgb[static_cast<std::size_t>(k)] = static_cast<uint8_t>((v * 255 + 31) / 63);
  }
  return rgb;
}

int luminance(const Rgb& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// An indexed PNG is taken by its colour numbers when each number it uses shows the issue's
// colour of that number (as 0 to 63 scales to 0 to 255, give or take the rounding): then it
// was drawn in the slot's colours, as issue 4's pictures are. Any other palette is one of
// the picture's own, and its colours are what counts.
bool drawnInIssueColours(const PngPicture& png, std::span<const uint8_t> palette63) {
  std::array<bool, 256> used{};
  for (uint8_t index : png.indices) used[index] = true;
  for (int i = 0; i < 256; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    if (i >= 16 || png.palette[static_cast<std::size_t>(i * 4 + 3)] != 255) return false;
    for (int k = 0; k < 3; ++k) {
      const double want = palette63[static_cast<std::size_t>(i * 3 + k)] * 255.0 / 63.0;
      if (std::abs(png.palette[static_cast<std::size_t>(i * 4 + k)] - want) >= 4.0) return false;
    }
  }
  return true;
}

bool inDigitCells(int x, int y) {
  return std::any_of(std::begin(kFrameDigitCells), std::end(kFrameDigitCells), [&](const Cells& c) {
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
  });
}

std::string at(int x, int y) { return "x " + std::to_string(x) + ", y " + std::to_string(y); }

void checkColours(const PictureSlot& slot, const IndexedImage& image, const std::string& file) {
  const bool frame = std::string_view(slot.name) == "frame";
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int c = image.at(x, y);
      if (!(slot.allowed >> c & 1)) {
        throw ContentError({file}, std::string("the ") + slot.name + " slot holds " + slot.colours +
                                       "; colour " + std::to_string(c) + " is used at " + at(x, y));
      }
      if (frame && c != 0 && inDigitCells(x, y)) {
        throw ContentError({file},
                           "the frame keeps colour 0 where the program draws the tune "
                           "and page digits (x 592 to 615, y 15 to 36); colour " +
                               std::to_string(c) + " is used at " + at(x, y));
      }
    }
  }
}

// Resampling by area: output sample j covers source samples j * n / m to (j + 1) * n / m,
// each weighed by how much of it lies there. Shrinks and enlarges alike, without ringing.
struct Tap {
  int first;
  std::vector<float> weights;
};

std::vector<Tap> areaTaps(int n, int m) {
  std::vector<Tap> taps(static_cast<std::size_t>(m));
  const double scale = static_cast<double>(n) / m;
  for (int j = 0; j < m; ++j) {
    const double a = j * scale, b = (j + 1) * scale;
    const int i0 = static_cast<int>(std::floor(a));
    const int i1 = std::min(n, static_cast<int>(std::ceil(b)));
    Tap& tap = taps[static_cast<std::size_t>(j)];
    tap.first = i0;
    for (int i = i0; i < i1; ++i) {
      tap.weights.push_back(
          static_cast<float>((std::min(b, i + 1.0) - std::max(a, double(i))) / (b - a)));
    }
  }
  return taps;
}

// The first `lines` rows of the picture at `width` x `height`, alpha premultiplied, as floats.
std::vector<float> resample(const PngPicture& png, int lines, int width, int height) {
  const std::vector<Tap> across = areaTaps(png.width, width);
  const std::vector<Tap> down = areaTaps(lines, height);
  std::vector<float> rows(static_cast<std::size_t>(width) * lines * 4, 0.0f);
  for (int y = 0; y < lines; ++y) {
    const uint8_t* in = &png.rgba[static_cast<std::size_t>(y) * png.width * 4];
    float* out = &rows[static_cast<std::size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<std::size_t>(x)];
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const uint8_t* p = in + (static_cast<std::size_t>(tap.first) + k) * 4;
        const float w = tap.weights[k] * static_cast<float>(p[3]) / 255.0f;
        for (int c = 0; c < 3; ++c) out[x * 4 + c] += w * p[c];
        out[x * 4 + 3] += w;
      }
    }
  }
  std::vector<float> result(static_cast<std::size_t>(width) * height * 4, 0.0f);
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[static_cast<std::size_t>(y)];
    float* out = &result[static_cast<std::size_t>(y) * width * 4];
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const float* in = &rows[(static_cast<std::size_t>(tap.first) + k) * width * 4];
      for (int i = 0; i < width * 4; ++i) out[i] += tap.weights[k] * in[i];
    }
  }
  return result;
}

// The first `lines` rows of the picture fitted into `width` x `height` (its aspect kept,
// centred) over `background`, as opaque RGBA, and where it lies; rows of that size are taken
// pixel for pixel.
struct Placed {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Placed place(const PngPicture& png, int lines, int width, int height, const Rgb& background) {
  const double scale =
      std::min(static_cast<double>(width) / png.width, static_cast<double>(height) / lines);
  Placed placed;
  placed.width = std::clamp(static_cast<int>(std::lround(png.width * scale)), 1, width);
  placed.height = std::clamp(static_cast<int>(std::lround(lines * scale)), 1, height);
  placed.left = (width - placed.width) / 2;
  placed.top = (height - placed.height) / 2;
  const std::vector<float> picture = resample(png, lines, placed.width, placed.height);
  placed.rgba.resize(picture.size());
  for (std::size_t p = 0; p < picture.size(); p += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = picture[p + c] + (1.0f - picture[p + 3]) * background[c];
      placed.rgba[p + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    placed.rgba[p + 3] = 255;
  }
  return placed;
}

// The placed picture on a canvas of `width` x `height` in `background`.
std::vector<uint8_t> onCanvas(const Placed& placed, int width, int height, const Rgb& background) {
  std::vector<uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t p = 0; p < out.size(); p += 4) {
    std::copy(background.begin(), background.end(), &out[p]);
    out[p + 3] = 255;
  }
  const auto rowBytes = static_cast<std::size_t>(placed.width) * 4;
  for (int y = 0; y < placed.height; ++y) {
    std::copy_n(&placed.rgba[static_cast<std::size_t>(y) * rowBytes], rowBytes,
                &out[(static_cast<std::size_t>(placed.top + y) * width + placed.left) * 4]);
  }
  return out;
}

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// libimagequant's palette for the picture, at most `colours` of them, and the picture in it.
// With `fixed` colours the palette is those colours, and the picture is matched to them.
std::vector<uint8_t> quantize(std::vector<uint8_t>& rgba, int width, int height, int colours,
                              const std::vector<Rgb>& fixed, bool dither, std::vector<Rgb>& palette,
                              const std::string& file) {
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK) {
    throw std::runtime_error("libimagequant cannot be set up");
  }
  // The VGA's colours have six bits a component: finer steps cannot be shown.
  if (fixed.empty()) liq_set_min_posterization(attr.get(), 2);
  std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
  if (!image) throw std::runtime_error("libimagequant takes no picture of this size");
  for (const Rgb& c : fixed) liq_image_add_fixed_color(image.get(), {c[0], c[1], c[2], 255});
  liq_result* made = nullptr;
  const liq_error error = liq_image_quantize(image.get(), attr.get(), &made);
  std::unique_ptr<liq_result, LiqFree> result(made);
  if (error != LIQ_OK || !result) {
    throw ContentError({file}, "its colours cannot be chosen (libimagequant error " +
                                   std::to_string(static_cast<int>(error)) + ")");
  }
  liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
  std::vector<uint8_t> indices(static_cast<std::size_t>(width) * height);
  if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    throw ContentError({file}, "cannot be brought to its colours");
  }
  const liq_palette* chosen = liq_get_palette(result.get());
  palette.clear();
  for (unsigned i = 0; i < chosen->count; ++i) {
    palette.push_back({chosen->entries[i].r, chosen->entries[i].g, chosen->entries[i].b});
  }
  return indices;
}

int nearest(const std::vector<Rgb>& colours, const Rgb& c) {
  int best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    long d = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const long e = colours[i][k] - c[k];
      d += e * e;
    }
    if (bestDistance < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

// The title: four colours of its own chosen for the picture alone, from dark to light;
// colour 0, the darkest, also fills the room around it, as it does the screen beside it.
SlotPicture convertTitle(const PictureSlot& slot, Placed placed, bool dither,
                         const std::string& file) {
  std::vector<Rgb> palette;
  const std::vector<uint8_t> indices =
      quantize(placed.rgba, placed.width, placed.height, 4, {}, dither, palette, file);
  std::vector<int> order(palette.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return luminance(palette[static_cast<std::size_t>(a)]) <
           luminance(palette[static_cast<std::size_t>(b)]);
  });
  std::array<uint8_t, 256> colourOf{};
  SlotPicture out;
  out.converted = true;
  for (std::size_t rank = 0; rank < 4; ++rank) {
    const Rgb c = rank < order.size() ? palette[static_cast<std::size_t>(order[rank])] : Rgb{};
    if (rank < order.size()) colourOf[static_cast<std::size_t>(order[rank])] = uint8_t(rank);
    for (uint8_t v : c) out.colours.push_back(static_cast<uint8_t>((v * 63 + 127) / 255));
  }
  out.image = {slot.width, slot.height,
               std::vector<uint8_t>(static_cast<std::size_t>(slot.width) * slot.height, 0)};
  for (int y = 0; y < placed.height; ++y) {
    for (int x = 0; x < placed.width; ++x) {
      out.image.pixels[static_cast<std::size_t>((placed.top + y) * slot.width + placed.left + x)] =
          colourOf[indices[static_cast<std::size_t>(y * placed.width + x)]];
    }
  }
  // Its last row is never shown and is carried by plane 0 alone: it stays colour 0.
  return out;
}

// A slot of the main screen: its picture in the main palette's colours that the slot may
// use (the one-plane background panels in two, light and dark, as they show as a glow).
SlotPicture convertShared(const PictureSlot& slot, std::vector<uint8_t> rgba,
                          std::span<const uint8_t> palette63, bool dither,
                          const std::string& file) {
  std::vector<int> numbers;
  std::vector<Rgb> fixed;
  if (slot.planes == 1) {
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
      const Rgb c{rgba[p], rgba[p + 1], rgba[p + 2]};
      const auto grey = static_cast<uint8_t>((luminance(c) + 500) / 1000);
      std::fill_n(&rgba[p], 3, grey);
    }
    numbers = {0, 1};
    fixed = {{0, 0, 0}, {255, 255, 255}};
  } else {
    for (int c = 0; c < 16; ++c) {
      if (!(slot.allowed >> c & 1)) continue;
      numbers.push_back(c);
      fixed.push_back(toRgb8(palette63, c));
    }
  }
  std::vector<Rgb> palette;
  const std::vector<uint8_t> indices = quantize(
      rgba, slot.width, slot.height, static_cast<int>(fixed.size()), fixed, dither, palette, file);
  std::vector<uint8_t> colourOf;
  for (const Rgb& c : palette) {
    colourOf.push_back(static_cast<uint8_t>(numbers[static_cast<std::size_t>(nearest(fixed, c))]));
  }
  SlotPicture out;
  out.converted = true;
  out.image = {slot.width, slot.height, std::vector<uint8_t>(indices.size())};
  for (std::size_t p = 0; p < indices.size(); ++p) out.image.pixels[p] = colourOf[indices[p]];
  if (std::string_view(slot.name) == "frame") {
    for (int y = 0; y < slot.height; ++y) {
      for (int x = 0; x < slot.width; ++x) {
        if (inDigitCells(x, y)) out.image.pixels[static_cast<std::size_t>(y * slot.width + x)] = 0;
      }
    }
  }
  return out;
}

// ---- the banner drawn from the title ----

// Scale2x: each pixel into four, its corners taking a neighbour's value where two meet.
std::vector<std::vector<uint8_t>> scale2x(const std::vector<std::vector<uint8_t>>& in) {
  const int h = static_cast<int>(in.size()), w = static_cast<int>(in[0].size());
  auto px = [&](int x, int y) {
    return in[static_cast<std::size_t>(std::clamp(y, 0, h - 1))]
             [static_cast<std::size_t>(std::clamp(x, 0, w - 1))];
  };
  std::vector<std::vector<uint8_t>> out(static_cast<std::size_t>(h * 2),
                                        std::vector<uint8_t>(static_cast<std::size_t>(w * 2)));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t p = px(x, y), a = px(x, y - 1), b = px(x + 1, y), c = px(x - 1, y),
                    d = px(x, y + 1);
      const bool edge = c != b && a != d;
      const auto Y = static_cast<std::size_t>(y * 2), X = static_cast<std::size_t>(x * 2);
      out[Y][X] = edge && c == a ? a : p;
      out[Y][X + 1] = edge && a == b ? b : p;
      out[Y + 1][X] = edge && d == c ? c : p;
      out[Y + 1][X + 1] = edge && b == d ? d : p;
    }
  }
  return out;
}

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A shade t (0 dark to 1 light) of `ramp`, ordered-dithered between neighbouring colours.
uint8_t shade(const std::vector<uint8_t>& ramp, double t, int x, int y) {
  const double position = std::clamp(t, 0.0, 1.0) * static_cast<double>(ramp.size() - 1);
  const auto low = static_cast<std::size_t>(position);
  const double rest = position - static_cast<double>(low);
  const bool up = rest * 16 > kBayer[y % 4][x % 4] + 0.5 && low + 1 < ramp.size();
  return ramp[up ? low + 1 : low];
}

// The colours of `allowed` ordered by their brightness in `palette` (0 to 63 per component).
std::vector<uint8_t> darkToLight(uint16_t allowed, std::span<const uint8_t> palette) {
  std::vector<uint8_t> ramp;
  for (uint8_t c = 0; c < 16; ++c) {
    if (allowed >> c & 1) ramp.push_back(c);
  }
  std::stable_sort(ramp.begin(), ramp.end(), [&](uint8_t a, uint8_t b) {
    return luminance(toRgb8(palette, a)) < luminance(toRgb8(palette, b));
  });
  return ramp;
}

void setPixel(IndexedImage& image, int x, int y, uint8_t colour) {
  if (x >= 0 && x < image.width && y >= 0 && y < image.height) {
    image.pixels[static_cast<std::size_t>(y * image.width + x)] = colour;
  }
}

struct Mask {
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
  bool at(int x, int y) const {
    return x >= 0 && x < width && y >= 0 && y < height &&
           bits[static_cast<std::size_t>(y * width + x)];
  }
  bool near(int x, int y) const {  // on it or next to it
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (at(x + dx, y + dy)) return true;
      }
    }
    return false;
  }
};

// `text` in the font at `scale` times its size with its diagonals smoothed (Scale2x twice,
// then sampled to the size), its top left corner at (left, top) of a picture like `on`.
Mask lettering(std::span<const uint8_t> text, const Font& font, double scale,
               const IndexedImage& on, int left, int top) {
  std::vector<std::vector<uint8_t>> grid(16, std::vector<uint8_t>(text.size() * 8));
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (std::size_t row = 0; row < 16; ++row) {
      const uint8_t bits = font[static_cast<std::size_t>(text[i]) * 16 + row];
      for (std::size_t bit = 0; bit < 8; ++bit) grid[row][i * 8 + bit] = (bits >> (7 - bit)) & 1;
    }
  }
  const std::vector<std::vector<uint8_t>> big = scale2x(scale2x(grid));
  Mask mask{on.width, on.height, std::vector<uint8_t>(on.pixels.size(), 0)};
  const int width = static_cast<int>(static_cast<double>(grid[0].size()) * scale);
  const int height = static_cast<int>(16 * scale);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto gy = static_cast<std::size_t>(y * 4 / scale);
      const auto gx = static_cast<std::size_t>(x * 4 / scale);
      const int px = left + x, py = top + y;
      if (gy < big.size() && gx < big[0].size() && big[gy][gx] && px >= 0 && px < on.width &&
          py >= 0 && py < on.height) {
        mask.bits[static_cast<std::size_t>(py * on.width + px)] = 1;
      }
    }
  }
  return mask;
}

// Letters with a shadow `shadowOffset` down and to the right, a one-pixel outline, and a face
// shaded from the lightest of `face` at their top to its darkest at their foot.
void paintLettering(IndexedImage& image, const Mask& mask, const std::vector<uint8_t>& face,
                    uint8_t outline, uint8_t shadow, int shadowOffset) {
  int top = image.height, bottom = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (mask.at(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
      if (mask.near(x - shadowOffset, y - shadowOffset)) setPixel(image, x, y, shadow);
    }
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (mask.at(x, y)) {
        setPixel(image, x, y,
                 shade(face, 1.05 - 0.9 * (y - top) / std::max(1, bottom - top), x, y));
      } else if (mask.near(x, y)) {
        setPixel(image, x, y, outline);
      }
    }
  }
}

// Words (split at blanks) into lines of at most `columns` characters; a longer word is cut.
std::vector<std::vector<uint8_t>> wrapWords(std::span<const uint8_t> text, int columns) {
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::vector<uint8_t>> lines;
  std::vector<uint8_t> line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    std::vector<uint8_t> word(text.begin() + static_cast<long>(at),
                              text.begin() + static_cast<long>(end));
    at = end;
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.emplace_back(word.begin(), word.begin() + static_cast<long>(width));
      word.erase(word.begin(), word.begin() + static_cast<long>(width));
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line.insert(line.end(), word.begin(), word.end());
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::span<const PictureSlot> pictureSlots() { return kSlots; }

const PictureSlot& pictureSlot(std::string_view file) {
  for (const PictureSlot& slot : kSlots) {
    if (file == slot.file) return slot;
  }
  throw std::logic_error("no picture slot " + std::string(file));
}

SlotPicture fitPicture(const PictureSlot& slot, const PngPicture& png, const std::string& file,
                       std::span<const uint8_t> palette, bool dither) {
  if (png.indexed() && png.width == slot.width && png.height == slot.height &&
      drawnInIssueColours(png, palette)) {
    SlotPicture out;
    out.image = {png.width, png.height, png.indices};
    checkColours(slot, out.image, file);
    return out;
  }
  const int lines = shownLines(slot);
  // Whatever of the picture is transparent shows colour 0 of the main screen, or black on the
  // title; the room around a fitted picture is colour 0.
  const Rgb background = isTitle(slot) ? Rgb{0, 0, 0} : toRgb8(palette, 0);
  // A title of its full size leaves its hidden row to the builder.
  const bool whole = png.width == slot.width && png.height == slot.height;
  Placed placed = place(png, whole ? lines : png.height, slot.width, lines, background);
  if (isTitle(slot)) return convertTitle(slot, std::move(placed), dither, file);
  return convertShared(slot, onCanvas(placed, slot.width, slot.height, background), palette, dither,
                       file);
}

IndexedImage drawBanner(std::span<const uint8_t> title, const Font& font,
                        std::span<const uint8_t> mainPalette) {
  constexpr int kWidth = 640, kHeight = 80;
  // The banner's colours from dark to light: the plate takes the darker half, the letters
  // the lighter, the outline the darkest.
  const std::vector<uint8_t> ramp = darkToLight(kMainColours, mainPalette);
  const auto half = static_cast<long>(ramp.size() / 2);
  const std::vector<uint8_t> plate(ramp.begin() + 1, ramp.begin() + half + 1);
  const std::vector<uint8_t> face(ramp.begin() + half + 1, ramp.end());

  IndexedImage banner{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      setPixel(banner, x, y,
               shade(plate, 0.75 - 0.6 * y / kHeight + 0.1 * (x - kWidth / 2) / kWidth, x, y));
    }
  }
  // The title on one line, as large as fits above the rim.
  const double scale =
      std::min(3.75, (kWidth - 24.0) / std::max(8 * static_cast<int>(title.size()), 1));
  const int textWidth = static_cast<int>(8 * static_cast<double>(title.size()) * scale);
  const int textHeight = static_cast<int>(16 * scale);
  const Mask mask = lettering(title, font, scale, banner, (kWidth - textWidth) / 2,
                              (kHeight - 4 - textHeight) / 2);
  paintLettering(banner, mask, face, ramp[0], plate[0], std::max(2, static_cast<int>(scale)));
  // The rim: dark above, a lit edge below, and a black line over the text field.
  for (int x = 0; x < kWidth; ++x) {
    setPixel(banner, x, 0, plate[0]);
    setPixel(banner, x, 76, face[0]);
    setPixel(banner, x, 77, plate[plate.size() / 2]);
    setPixel(banner, x, 78, plate[0]);
    setPixel(banner, x, 79, ramp[0]);
  }
  return banner;
}

IndexedImage drawTitle(std::span<const uint8_t> title, const Font& font,
                       std::span<const uint8_t> titlePalette) {
  constexpr int kWidth = 464, kHeight = 481, kHorizon = 300;
  // Colours 0 to 3 from dark to light: a night sky brightening to the horizon, a sun setting
  // on a sea of lines, and the name across the sky in the lightest colour.
  const std::vector<uint8_t> ramp = darkToLight(0x000F, titlePalette);
  const std::vector<uint8_t> sky(ramp.begin(), ramp.begin() + 3);
  const uint8_t dark = ramp[0], light = ramp[3];
  IndexedImage picture{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight)};
  for (int y = 0; y < kHorizon; ++y) {
    for (int x = 0; x < kWidth; ++x) setPixel(picture, x, y, shade(sky, 0.9 * y / kHorizon, x, y));
  }
  const int cx = kWidth / 2, radius = 80;
  for (int y = kHorizon - radius - 3; y < kHorizon; ++y) {
    for (int x = cx - radius - 3; x <= cx + radius + 3; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - kHorizon) * (y - kHorizon);
      if (d2 <= (radius + 3) * (radius + 3)) setPixel(picture, x, y, dark);
      // Bands across the sun that thicken towards the horizon.
      const int fromHorizon = kHorizon - y;
      const bool band = fromHorizon < 44 && fromHorizon % 8 < (44 - fromHorizon) / 8 + 1;
      if (d2 <= radius * radius && !band) setPixel(picture, x, y, light);
    }
  }
  for (int y = kHorizon; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) setPixel(picture, x, y, dark);
  }
  double line = kHorizon, step = 3;
  while (line < kHeight - 1) {
    for (int x = 0; x < kWidth; ++x) setPixel(picture, x, static_cast<int>(line), sky[2]);
    line += step;
    step *= 1.32;
  }
  for (int k = -12; k <= 12; ++k) {
    for (int y = kHorizon; y < kHeight - 1; ++y) {
      const double t = static_cast<double>(y - kHorizon) / (kHeight - 1 - kHorizon);
      setPixel(picture, static_cast<int>(cx + k * 10 + k * 60 * t), y, sky[2]);
    }
  }
  // The name, in words over as few lines as the largest letters allow.
  std::vector<std::vector<uint8_t>> lines;
  int scale = 6;
  for (; scale > 1; --scale) {
    lines = wrapWords(title, (kWidth - 32) / (8 * scale));
    if (static_cast<int>(lines.size()) * (16 * scale + 4) <= kHorizon - radius - 40) break;
  }
  if (scale == 1) lines = wrapWords(title, (kWidth - 32) / 8);
  int top = (kHorizon - radius - static_cast<int>(lines.size()) * (16 * scale + 4)) / 2;
  for (const std::vector<uint8_t>& words : lines) {
    const int width = 8 * static_cast<int>(words.size()) * scale;
    const Mask mask = lettering(words, font, scale, picture, (kWidth - width) / 2, top);
    paintLettering(picture, mask, {light}, dark, dark, std::max(2, scale / 2));
    top += 16 * scale + 4;
  }
  // The last row is carried by plane 0 alone and never shown: colour 0.
  for (int x = 0; x < kWidth; ++x) setPixel(picture, x, kHeight - 1, 0);
  return picture;
}

IssuePictures readPictures(const std::filesystem::path& dir, const IssueStrings& strings,
                           const Font& font, std::span<const uint8_t> mainPalette,
                           std::span<const uint8_t> titlePalette) {
  IssuePictures pictures;
  for (const PictureSlot& slot : kSlots) {
    const std::string file = slot.file;
    std::error_code error;
    // An issue without a banner or a title picture of its own shows its name on a drawn one.
    if (!std::filesystem::exists(dir / file, error)) {
      if (std::string_view(slot.name) == "banner") {
        pictures.slots.push_back({drawBanner(strings.title, font, mainPalette), true, {}});
        pictures.made.push_back(file);
        continue;
      }
      if (isTitle(slot)) {
        pictures.slots.push_back({drawTitle(strings.title, font, titlePalette), true, {}});
        pictures.made.push_back(file);
        continue;
      }
    }
    const std::vector<uint8_t> bytes = readInputFile(dir / file, file, kLargestPicture);
    pictures.slots.push_back(fitPicture(slot, readPicturePng(bytes, file), file,
                                        slot.ownsColours ? titlePalette : mainPalette,
                                        strings.dither));
    if (pictures.slots.back().converted) pictures.made.push_back(file);
  }
  return pictures;
}

// ---- previews ----

namespace {

using Screen = std::vector<uint8_t>;  // 640 x 480 colour numbers
constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Sets bit `plane` of the colours under a plane's set bits and clears it under its clear ones.
void drawPlane(Screen& screen, std::span<const uint8_t> bits, int plane, int top, int byteColumn,
               int bytesPerRow, int rows) {
  for (int row = 0; row < rows; ++row) {
    for (int b = 0; b < bytesPerRow; ++b) {
      const uint8_t byte = bits[static_cast<std::size_t>(row * bytesPerRow + b)];
      for (int bit = 0; bit < 8; ++bit) {
        uint8_t& c = screen[static_cast<std::size_t>((top + row) * kScreenWidth +
                                                     (byteColumn + b) * 8 + bit)];
        c = static_cast<uint8_t>((c & ~(1 << plane)) | ((byte >> (7 - bit) & 1) << plane));
      }
    }
  }
}

// A planar image of four planes, plane 3 first, over the full width.
void drawFourPlanes(Screen& screen, std::span<const uint8_t> image, int top, int rows) {
  const std::size_t planeBytes = static_cast<std::size_t>(80 * rows);
  for (int plane = 3; plane >= 0; --plane) {
    drawPlane(screen, image.subspan((3 - static_cast<std::size_t>(plane)) * planeBytes, planeBytes),
              plane, top, 0, 80, rows);
  }
}

// A PNG in memory of `pixels` in `image`'s format (its size and format set by the caller).
std::vector<uint8_t> pngInMemory(png_image& image, const void* pixels, const void* colormap) {
  image.version = PNG_IMAGE_VERSION;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap)) {
    throw std::runtime_error(std::string("a preview cannot be written: ") + image.message);
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colormap)) {
    throw std::runtime_error(std::string("a preview cannot be written: ") + image.message);
  }
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> indexedPng(const Screen& screen, std::span<const uint8_t> palette63) {
  png_image image{};
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;
  std::vector<uint8_t> colormap;
  for (int c = 0; c < 16; ++c) {
    const Rgb rgb = toRgb8(palette63, c);
    colormap.insert(colormap.end(), rgb.begin(), rgb.end());
  }
  return pngInMemory(image, screen.data(), colormap.data());
}

// The title picture as the reader shows it, colour numbers on the 640 x 480 screen.
Screen titleScreen(const BuiltIssue& issue) {
  Screen screen(kScreenWidth * kScreenHeight, 0);
  for (int plane = 0; plane < 2; ++plane) {
    const std::vector<uint8_t> bits =
        decodeStream(issue.titlePlanes[static_cast<std::size_t>(plane)], "the title");
    drawPlane(screen, bits, plane, 0, 11, 58, kTitleShownLines);
  }
  return screen;
}

}  // namespace

std::vector<uint8_t> titlePreviewPng(const BuiltIssue& issue) {
  return indexedPng(titleScreen(issue), issue.titlePalette);
}

std::vector<uint8_t> titleIconPng(const BuiltIssue& issue, int size) {
  // The title's middle square (it is 464 pixels wide from x 88, on all 480 lines), each icon
  // pixel the average of the part of the square it covers, or its nearest pixel where the
  // icon is the larger.
  constexpr int kLeft = 88, kSide = 464, kTop = (kScreenHeight - kSide) / 2;
  const Screen screen = titleScreen(issue);
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
  for (int y = 0; y < size; ++y) {
    const int y0 = y * kSide / size, y1 = std::max(y0 + 1, (y + 1) * kSide / size);
    for (int x = 0; x < size; ++x) {
      const int x0 = x * kSide / size, x1 = std::max(x0 + 1, (x + 1) * kSide / size);
      std::array<int, 3> sum{};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t c =
              screen[static_cast<std::size_t>((kTop + sy) * kScreenWidth + kLeft + sx)];
          const Rgb colour = toRgb8(issue.titlePalette, c);
          for (std::size_t k = 0; k < 3; ++k) sum[k] += colour[k];
        }
      }
      const int count = (y1 - y0) * (x1 - x0);
      for (std::size_t k = 0; k < 3; ++k) rgb.push_back(static_cast<uint8_t>(sum[k] / count));
    }
  }
  png_image image{};
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGB;
  return pngInMemory(image, rgb.data(), nullptr);
}

std::vector<uint8_t> mainPreviewPng(const BuiltIssue& issue) {
  Screen screen(kScreenWidth * kScreenHeight, 0);
  for (int y = 75; y < 435; ++y) {
    std::fill_n(&screen[static_cast<std::size_t>(y * kScreenWidth)], kScreenWidth, uint8_t{6});
  }
  const std::size_t panelBytes = 23 * 216;
  for (int panel = 0; panel < 2; ++panel) {
    drawPlane(screen,
              std::span<const uint8_t>(issue.backgroundArt)
                  .subspan(static_cast<std::size_t>(panel) * panelBytes, panelBytes),
              0, 142, panel == 0 ? 12 : 45, 23, 216);
  }
  drawFourPlanes(screen, issue.frameImage, 430, 50);
  drawFourPlanes(screen, issue.bannerImage, 0, 80);
  // The first menu page as the reader draws it, in plane 3 of the text area.
  const TextPage& page = issue.texts.menuPages[0];
  for (int row = 0; row < kPageRows; ++row) {
    for (int column = 0; column < kPageColumns; ++column) {
      const uint8_t code = page[static_cast<std::size_t>(row * kPageColumns + column)];
      drawPlane(screen, std::span<const uint8_t>(issue.font).subspan(code * std::size_t{16}, 16), 3,
                96 + row * 16, column, 1, 16);
    }
  }
  return indexedPng(screen, issue.mainPalette);
}

}  // namespace tarv::issue
