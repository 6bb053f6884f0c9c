#include "host/common/overlay.h"

#include <algorithm>

#include "platform/romfont.h"

namespace host {

namespace {
constexpr uint32_t kText = 0xE8E8A0;
constexpr uint32_t kPanel = 0x000018;
}  // namespace

int drawOverlay(const std::vector<std::string>& lines, std::span<uint32_t> rgb) {
  const std::span<const uint8_t> font = pc::romFont();
  const int rows = std::min<int>(
      {int(lines.size()), kOverlayRows, int(rgb.size() / (size_t(kOverlayWidth) * 16))});
  std::fill(rgb.begin(), rgb.begin() + ptrdiff_t(rows) * kOverlayWidth * 16, kPanel);
  for (int row = 0; row < rows; ++row) {
    const std::string& line = lines[size_t(row)];
    const int columns = std::min<int>(int(line.size()), kOverlayColumns);
    for (int y = 0; y < 16; ++y) {
      uint32_t* out = rgb.data() + size_t(row * 16 + y) * kOverlayWidth;
      for (int c = 0; c < columns; ++c) {
        const uint8_t bits = font[size_t(uint8_t(line[size_t(c)])) * 16 + size_t(y)];
        for (int x = 0; x < 8; ++x) {
          if (bits & (0x80 >> x)) out[c * 8 + x] = kText;
        }
      }
    }
  }
  return rows * 16;
}

}  // namespace host
