#include "host/sdl/presenter.h"

#include <algorithm>

#include "host/common/overlay.h"

namespace host {

namespace {
// The overlay is drawn again every this many frames (about ten times a second).
constexpr uint64_t kOverlayEvery = 6;

void copyInto(SDL_Surface* surface, int x, int y, int width, int height, const uint32_t* rgb) {
  auto* into = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch +
               x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, rgb, width * 4, surface->format->format,
                    into, surface->pitch);
}
}  // namespace

int Presenter::drawOverlay(SDL_Surface* surface, const Rect& r, bool paused) {
  std::vector<std::string> lines = overlay_();
  if (paused && !lines.empty()) lines[0] += "   [paused]";
  overlayPixels_.resize(size_t(kOverlayWidth) * kOverlayHeight);
  const int used = host::drawOverlay(lines, overlayPixels_);
  if (used == 0) return 0;
  // The panel covers the top of the picture, scaled as the picture is.
  const pc::Vga::Picture panel{
      kOverlayWidth, used,
      std::vector<uint32_t>(overlayPixels_.begin(), overlayPixels_.begin() + used * kOverlayWidth)};
  const int height = std::max(1, used * r.h / kOverlayHeight);
  overlayScaler_.update(panel, {0, used}, r.w, height);
  copyInto(surface, r.x, r.y, r.w, height, overlayScaler_.pixels().data());
  return height;
}

Presenter::Shown Presenter::present(pc::Vga& vga, bool force, bool paused) {
  if (!window_) return Shown::Nothing;
  const bool overlay = overlayShown_ && overlay_;
  // Taken every time, so that what changed while nothing was presented is not lost.
  const pc::Vga::Rows changedRows = vga.takeChangedRows();
  const bool changed = presented_ == 0 || vga.shownVersion() != presentedVersion_;
  // The overlay's values move while the picture stands: it is drawn a few times a second.
  const bool overlayDue = overlay && ++overlayFrames_ % kOverlayEvery == 0;
  if (!force && !changed && !overlayDue) return Shown::Nothing;
  const pc::Vga::Picture& picture = vga.shownPicture();
  // The window's own pixels (shared with the X server where it can), valid until the
  // window's size changes.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return Shown::Nothing;
  const Rect r = pictureRect(surface->w, surface->h, picture.width, picture.height);
  if (surface != surface_ || r != shownRect_) {
    surface_ = surface;
    shownRect_ = r;
    force = true;
  }
  // Below 1x (along either axis) the picture is resampled by area, so that every column
  // and line still shows; dropping them would make the letters unreadable. Above, each
  // pixel takes the nearest source pixel. Either way only the rows that changed are scaled
  // again (all of them after a change of mode, the only thing that switches scalers).
  const bool belowOne = r.w < picture.width || r.h < picture.height;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return Shown::Nothing;
  // Where the window's pixels are laid out as the picture's (0x00RRGGBB), the scaler draws
  // into them and keeps the scaled picture there; otherwise it keeps its own, copied in.
  ScaleTarget into;
  if (!belowOne && surface->format->format == SDL_PIXELFORMAT_RGB888) {
    into.pixels =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + r.y * surface->pitch) +
        r.x;
    into.pitch = size_t(surface->pitch) / sizeof(uint32_t);
  }
  pc::Vga::Rows rows;
  const uint32_t* scaled = nullptr;
  const pc::Vga::Rows redrawn = force ? pc::Vga::Rows{0, picture.height} : changedRows;
  if (belowOne) {
    // Only the window rows that the changed source rows reach are resampled again: at the
    // prompt, the few that the blinking cursor covers.
    rows = areaScaler_.update(picture.pixels, {picture.width, picture.height}, redrawn, {r.w, r.h});
    scaled = areaScaler_.pixels().data();
  } else {
    rows = scaler_.update(picture, redrawn, r.w, r.h, into);
    if (!into.pixels) scaled = scaler_.pixels().data();
  }
  // The picture is drawn whole below; only the margins around it are cleared.
  if (force) {
    const SDL_Rect margins[4] = {{0, 0, surface->w, r.y},
                                 {0, r.y + r.h, surface->w, surface->h - r.y - r.h},
                                 {0, r.y, r.x, r.h},
                                 {r.x + r.w, r.y, surface->w - r.x - r.w, r.h}};
    SDL_FillRects(surface, margins, 4, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  // Only the rows drawn again are copied into the window and sent to the display.
  SDL_Rect updates[3];
  int updateCount = 0;
  if (!rows.empty()) {
    if (scaled) {
      copyInto(surface, r.x, r.y + rows.top, r.w, rows.bottom - rows.top,
               scaled + size_t(rows.top) * size_t(r.w));
    }
    updates[updateCount++] = {r.x, r.y + rows.top, r.w, rows.bottom - rows.top};
  }
  // What the last overlay covered gets the picture back first, so that a shorter one (or none,
  // once hidden) leaves nothing of it behind.
  if (overlayHeight_ > 0 && !force) {
    int height = std::min(overlayHeight_, r.h);
    if (scaled) {
      copyInto(surface, r.x, r.y, r.w, height, scaled);
    } else {
      // Kept in the window's pixels, the scaled picture is drawn again there: every source
      // row that the covered rows show, and with them perhaps a row or two more.
      const int sourceRows =
          std::min(picture.height, int(int64_t(height) * picture.height / r.h) + 1);
      height = std::max(height, scaler_.update(picture, {0, sourceRows}, r.w, r.h, into).bottom);
    }
    updates[updateCount++] = {r.x, r.y, r.w, height};
  }
  overlayHeight_ = 0;
  if (overlay) {
    overlayHeight_ = drawOverlay(surface, r, paused);
    if (overlayHeight_ > 0) updates[updateCount++] = {r.x, r.y, r.w, overlayHeight_};
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (force) {
    SDL_UpdateWindowSurface(window_);
  } else if (updateCount > 0) {
    SDL_UpdateWindowSurfaceRects(window_, updates, updateCount);
  }
  const bool first = presented_++ == 0;
  presentedVersion_ = vga.shownVersion();
  if (first) return Shown::FirstPicture;
  if (changed && !firstChangeShown_) {
    firstChangeShown_ = true;
    return Shown::FirstChange;
  }
  return Shown::Picture;
}

}  // namespace host
