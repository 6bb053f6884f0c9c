// The host's own overlay: lines of text drawn over the picture with the PC's 8 x 16 font,
// on a dark panel, in the window only (never in the program's picture, so never
// in a shot). Host-neutral: it fills a pixel buffer that any host can show.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// The overlay's own size in pixels (80 x 30 characters), scaled to the picture's place.
constexpr int kOverlayWidth = 640;
constexpr int kOverlayHeight = 480;
constexpr int kOverlayColumns = kOverlayWidth / 8;
constexpr int kOverlayRows = kOverlayHeight / 16;

// Draws `lines` (code page 437 bytes; what does not fit is cut off) into `rgb`, kOverlayWidth
// pixels a line of 0x00RRGGBB, 16 lines a text line: light text on an opaque dark panel (an
// opaque panel keeps the window's scaled copy a plain one). Returns the pixel lines used.
int drawOverlay(const std::vector<std::string>& lines, std::span<uint32_t> rgb);

}  // namespace host
