// Alt+Enter's full screen. Where a window manager takes full-screen requests, SDL's desktop
// full screen asks it to. On X without one (a bare X server, a kiosk) nobody answers that
// request, yet SDL takes the window for the display's size from then on: the picture was
// drawn for the display and shown cut off in the window, and going back did not undo it. There
// the window makes itself full screen instead: moved to the display's corner and given its
// size, then given back the place and size it had.
#pragma once

#include <SDL.h>

#include <optional>

namespace host {

class FullScreen {
 public:
  void toggle(SDL_Window* window);

 private:
  bool on_ = false;
  // Where the window stood before it made itself full screen.
  std::optional<SDL_Rect> windowed_;
};

// Whether a window manager runs on the window's display that takes full-screen requests
// (EWMH's _NET_WM_STATE_FULLSCREEN); true where SDL does not run on X, whose own systems
// have one.
bool windowManagerTakesFullScreen(SDL_Window* window);

}  // namespace host
