#include "host/sdl/full_screen.h"

#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace host {

namespace {

#ifdef SDL_VIDEO_DRIVER_X11
// The window named by a window property, or None.
Window windowProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    named = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return named;
}

bool listsAtom(Display* display, Window window, Atom property, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

// A window manager that has gone may leave its check window's number on the root; asking
// that window then fails, which must not end the process as Xlib's own handler would.
int ignoreError(Display*, XErrorEvent*) { return 0; }
#endif

}  // namespace

bool windowManagerTakesFullScreen(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (!SDL_GetWindowWMInfo(window, &system) || system.subsystem != SDL_SYSWM_X11) return true;
  Display* display = system.info.x11.display;
  const Window root = DefaultRootWindow(display);
  // A running manager names a window of its own on the root, and that window names itself.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XSync(display, False);
  const auto previous = XSetErrorHandler(ignoreError);
  const Window manager = windowProperty(display, root, check);
  const bool running = manager != None && windowProperty(display, manager, check) == manager;
  XSync(display, False);
  XSetErrorHandler(previous);
  return running && listsAtom(display, root, XInternAtom(display, "_NET_SUPPORTED", False),
                              XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
#else
  (void)window;
  return true;
#endif
}

void FullScreen::toggle(SDL_Window* window) {
  on_ = !on_;
  if (windowed_) {
    // Made full screen by itself: back to where it stood.
    SDL_SetWindowSize(window, windowed_->w, windowed_->h);
    SDL_SetWindowPosition(window, windowed_->x, windowed_->y);
    windowed_.reset();
    return;
  }
  if (!on_ || windowManagerTakesFullScreen(window)) {
    SDL_SetWindowFullscreen(window, on_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) {
    on_ = false;
    return;
  }
  SDL_Rect at;
  SDL_GetWindowPosition(window, &at.x, &at.y);
  SDL_GetWindowSize(window, &at.w, &at.h);
  windowed_ = at;
  SDL_SetWindowPosition(window, bounds.x, bounds.y);
  SDL_SetWindowSize(window, bounds.w, bounds.h);
}

}  // namespace host
