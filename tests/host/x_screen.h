// What the X server shows of a window, read back from the server itself: where SDL believes
// it drew and where the pixels are can differ (a window manager absent, a request not
// followed). Kept apart from the tests, whose names Xlib's macros would clash with.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

struct OnScreen {
  // The pixels of the whole screen that are not black, right and bottom one past.
  int left = 0, top = 0, right = 0, bottom = 0;
  // The window's place and size on the server.
  int x = 0, y = 0, w = 0, h = 0;
  // "picture 320,60 1280x960 in window 0,0 1920x1080"
  std::string text() const;
};

// What the screen shows now, with `window`'s geometry; all zero where SDL does not run on X.
OnScreen lookAtTheScreen(SDL_Window* window);

}  // namespace host
