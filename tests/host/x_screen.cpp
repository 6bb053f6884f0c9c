/*
 * Measures where a window's picture lands by asking the X server and scanning a capture of the
 * whole root window. The window's geometry is filled in first, then the bounding box of the
 * non-black pixels, so an early return leaves the later fields zero. The text form gives both
 * rectangles as position and size.
 */
#include "tests/host/x_screen.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace host {

std::string OnScreen::text() const {
  auto place = [](int atX, int atY, int width, int height) {
    return std::to_string(atX) + "," + std::to_string(atY) + " " + std::to_string(width) + "x" +
           std::to_string(height);
  };
  return "picture " + place(left, top, right - left, bottom - top) + " in window " +
         place(x, y, w, h);
}

OnScreen lookAtTheScreen(SDL_Window* window) {
  OnScreen seen;
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (!window || !SDL_GetWindowWMInfo(window, &system) || system.subsystem != SDL_SYSWM_X11)
    return seen;
  Display* display = system.info.x11.display;
  const Window self = system.info.x11.window;
  XSync(display, False);  // what SDL asked of the server is done
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, self, &attributes);
  Window child;
  // XGetWindowAttributes gives a position relative to the parent, which may be a window manager's
  // frame, so the origin is translated to root coordinates.
  XTranslateCoordinates(display, self, root, 0, 0, &seen.x, &seen.y, &child);
  seen.w = attributes.width;
  seen.h = attributes.height;
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  XImage* image = XGetImage(display, root, 0, 0, unsigned(screen.width), unsigned(screen.height),
                            AllPlanes, ZPixmap);
  if (!image) return seen;
  // Starts inside out so that the first lit pixel sets all four edges: one at 5,7 gives 5,7 to
  // 6,8.
  seen.left = screen.width;
  seen.top = screen.height;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) continue;
      seen.left = std::min(seen.left, x);
      seen.top = std::min(seen.top, y);
      seen.right = std::max(seen.right, x + 1);
      seen.bottom = std::max(seen.bottom, y + 1);
    }
  }
  XDestroyImage(image);
  return seen;
}

}  // namespace host
