// The window's picture: the VGA's shown picture scaled into the window's own pixels at 4:3
// (layout.h), with the overlay's panel over its top while it is shown. Only the rows that
// changed are scaled again and sent to the display.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/layout.h"
#include "host/common/scaler.h"
#include "platform/vga.h"

namespace host {

class Presenter {
 public:
  // The overlay's lines (overlay.h), asked for at each picture while it is shown; without it
  // the overlay shows nothing.
  using OverlayLines = std::function<std::vector<std::string>()>;

  Presenter(OverlayLines overlay, bool overlayShown)
      : overlay_(std::move(overlay)), overlayShown_(overlayShown) {}

  // The window drawn into; presenting does nothing before it is attached.
  void attach(SDL_Window* window) { window_ = window; }
  void toggleOverlay() { overlayShown_ = !overlayShown_; }
  void showOverlay(bool shown) { overlayShown_ = shown; }
  bool overlayShown() const { return overlayShown_; }

  // What a call to present() showed. The first picture is the screen the machine started
  // with; the program's first output changes it (the reader's prompt).
  enum class Shown { Nothing, FirstPicture, FirstChange, Picture };
  // Presents the picture where it changed, the overlay where it is due, or, with `force`,
  // the whole window (after a resize, an expose, a host key). `paused` is marked in the
  // overlay's first line.
  Shown present(pc::Vga& vga, bool force, bool paused);
  // Pictures presented so far.
  uint64_t presented() const { return presented_; }

 private:
  int drawOverlay(SDL_Surface* surface, const Rect& r, bool paused);

  OverlayLines overlay_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's pixels as last presented into
  Rect shownRect_;                  // where the picture went in them
  PictureScaler scaler_;
  // The picture resampled by area where the window holds less than its own size.
  AreaScaler areaScaler_;
  PictureScaler overlayScaler_;
  std::vector<uint32_t> overlayPixels_;
  bool overlayShown_ = false;
  uint64_t overlayFrames_ = 0;
  int overlayHeight_ = 0;  // the window rows the overlay covers now
  uint64_t presentedVersion_ = 0;
  uint64_t presented_ = 0;
  bool firstChangeShown_ = false;
};

}  // namespace host
