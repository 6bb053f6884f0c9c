#include "host/sdl/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "host/common/key_queue.h"
#include "host/common/layout.h"
#include "host/common/overlay.h"
#include "host/common/png_writer.h"
#include "host/common/runner.h"
#include "host/common/scaler.h"
#include "host/common/stop_signals.h"
#include "host/common/wall_clock.h"
#include "host/common/wav_writer.h"
#include "host/sdl/audio_output.h"
#include "host/sdl/sdl_keys.h"
#include "platform/audio/timeline.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

namespace host {

namespace {
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(8);
// Waiting on the X connection, SDL is asked to read the display at least this often.
constexpr auto kLongestWithoutPump = std::chrono::milliseconds(250);
// Once the last frames changed nothing (a program waiting for a key, a blinking cursor), the
// lead (WallClock::kLead) is longer, so the process wakes fewer times; the sound's queue still
// holds a device buffer's worth at each wake. A frame that changes brings the short lead back at
// once, so a moving picture is never taken two changed frames a wake.
constexpr pc::Time kStillLead = 24 * pc::kPicosPerMilli;
constexpr uint64_t kStillFrames = 2;
// A title bar's height, where the window manager does not tell the frame's size.
constexpr int kAssumedFrameHeight = 32;
// The sound device opens once the program's first output is on screen (probing it can take a
// while), or this long after the first picture where the screen stays as it started.
constexpr pc::Time kLongestWithoutSound = 100 * pc::kPicosPerMilli;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's own peak (VmHWM): getrusage's ru_maxrss would also count what the process
// inherited from its launcher before exec. 0 where /proc does not say.
long peakResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  long kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// SDL opens the X input method as its video starts, in the environment's locale, and Xlib
// then parses that locale's compose table (what dead keys and the Compose key make): in a
// UTF-8 locale some 6,000 lines, about half of SDL's start. The C locale's table holds the
// Latin-1 letters, all that code page 437 has of them, at a tenth of the cost; the text of a
// key that types any other letter comes from its key symbol in either locale. So SDL's video
// starts with LC_ALL set to C, and the environment is put back as it was right after.
class CLocaleWhileVideoStarts {
 public:
  CLocaleWhileVideoStarts() {
    if (const char* value = std::getenv("LC_ALL")) saved_ = value;
    setenv("LC_ALL", "C", 1);
  }
  ~CLocaleWhileVideoStarts() {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  CLocaleWhileVideoStarts(const CLocaleWhileVideoStarts&) = delete;
  CLocaleWhileVideoStarts& operator=(const CLocaleWhileVideoStarts&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The window's own keys; the emulated keyboard never sees them.
constexpr SDL_Scancode kOverlayKey = SDL_SCANCODE_F10;
constexpr SDL_Scancode kRecordKey = SDL_SCANCODE_F11;
constexpr SDL_Scancode kShotKey = SDL_SCANCODE_F12;
// The overlay is drawn again every this many frames (about ten times a second).
constexpr uint64_t kOverlayEvery = 6;

// PREFIX-NNN.EXT in the current directory, the first number from 1 not yet taken.
std::string captureName(const std::string& prefix, const char* extension) {
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "-%03d.%s", n, extension);
    std::string path = prefix + name;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return path;
  }
}

class WindowHost {
 public:
  WindowHost(const WindowOptions& options, pc::Machine& machine, std::ostream& out)
      : options_(options), machine_(machine), out_(out) {}
  ~WindowHost() {
    if (window_) SDL_DestroyWindow(window_);
  }

  std::string open();
  int run(const ProgramEntry& program, std::ostream& errors);

 private:
  pc::Time pace(pc::Time target);
  void followAudio();
  void handle(const SDL_Event& event);
  void waitForEvents(int millis);
  void takeEvents();
  bool hostKey(const SDL_Keysym& key);
  void learnTypedText(pc::KeyCode key, Uint16 modifiers);
  void setPaused(bool paused);
  void saveShot();
  void toggleRecording();
  static void copyInto(SDL_Surface* surface, int x, int y, int width, int height,
                       const uint32_t* rgb);
  int drawOverlay(SDL_Surface* surface, const Rect& r);
  void releaseAll();
  void onFrame();
  void present(bool force);
  void measure();
  void reportStart(const char* what);
  void openAudio();
  void stop() {
    quit_ = true;
    paused_ = false;
    if (machine_.programRunning()) machine_.terminate(pc::RunEnded::Why::HostStop, 0);
  }

  const WindowOptions& options_;
  pc::Machine& machine_;
  std::ostream& out_;
  SDL_Window* window_ = nullptr;
#ifdef SDL_VIDEO_DRIVER_X11
  // The X display's connection where SDL runs on X, else -1.
  Display* xDisplay_ = nullptr;
  int xConnection_ = -1;
  Clock::time_point lastPumpAt_;
  bool requestsSent_ = false;
#endif
  SDL_Surface* surface_ = nullptr;  // the window's pixels as last presented into
  Rect shownRect_;                  // where the picture went in them
  PictureScaler scaler_;
  // The picture resampled by area where the window holds less than its own size.
  std::vector<uint32_t> scaledPixels_;
  PictureScaler overlayScaler_;
  std::vector<uint32_t> overlayPixels_;
  bool overlayShown_ = false;
  uint64_t overlayFrames_ = 0;
  int overlayHeight_ = 0;  // the window rows the overlay covers now
  WavWriter recording_;
  std::string recordingName_;
  AudioOutput audio_;
  std::optional<ScriptRunner> runner_;

  WallClock clock_;
  Clock::time_point lastPollAt_;
  bool quit_ = false;
  bool programEnded_ = false;
  bool fullscreen_ = false;
  bool paused_ = false;
  int stopSignal_ = 0;
  // Keys the host took: their releases are the host's too.
  std::set<SDL_Scancode> hostHeld_;
  std::set<SDL_Scancode> down_;
  KeyQueue keys_;
  uint64_t presentedVersion_ = 0;
  uint64_t lastFrameVersion_ = 0;
  uint64_t stillFrames_ = 0;  // frames in a row that changed nothing
  uint64_t presented_ = 0;

  // The first picture is the screen the machine started with; the program's first output
  // changes it (the reader's prompt).
  bool firstChangeShown_ = false;
  bool audioOpened_ = false;
  pc::Time audioDueAt_ = 0;

  // Measurement.
  Clock::time_point firstPictureAt_;
  bool measuring_ = false, measured_ = false;
  std::optional<Clock::time_point> lastStepAt_;
  Clock::time_point measureFrom_;
  double cpuFrom_ = 0;
  uint64_t presentedFrom_ = 0;
  uint64_t underrunsFrom_ = 0;
};

std::string WindowHost::open() {
  // The picture is small and scaled here: drawing into the window's own framebuffer keeps
  // start-up quick and memory low (an accelerated framebuffer loads the whole GL stack),
  // and lets a present send only the rows that changed. The environment's SDL_* variables
  // still override it.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  {
    const CLocaleWhileVideoStarts locale;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
  }
  // With no display SDL falls back to drivers that show nothing; only take those on request.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") &&
      !(requested && SDL_strcasecmp(requested, driver.c_str()) == 0)) {
    return "SDL found only its \"" + driver + "\" video driver";
  }
  SDL_Rect usable{0, 0, 640, 480};
  SDL_GetDisplayUsableBounds(0, &usable);
  // The window is made at its opening size and place, for a frame of a title bar's height:
  // resizing or moving it afterwards, SDL waits for the window manager to follow, in steps of
  // 10 ms.
  Size opening = openingSize({usable.w, usable.h}, kAssumedFrameHeight);
  window_ = SDL_CreateWindow("Tarvendel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opening.w,
                             opening.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return SDL_GetError();
  // The frame's height, where the window manager tells it before the window is shown.
  int top = 0, left = 0, bottom = 0, right = 0;
  const bool told =
      SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 && top + bottom > 0;
  const int frame = told ? top + bottom : kAssumedFrameHeight;
  const Size minimum = minimumSize({usable.w, usable.h}, frame);
  SDL_SetWindowMinimumSize(window_, minimum.w, minimum.h);
  if (frame != kAssumedFrameHeight) {
    opening = openingSize({usable.w, usable.h}, frame);
    SDL_SetWindowSize(window_, opening.w, opening.h);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_ShowWindow(window_);
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(window_, &system) && system.subsystem == SDL_SYSWM_X11) {
    xDisplay_ = system.info.x11.display;
    xConnection_ = ConnectionNumber(xDisplay_);
  }
#endif
  // The text of key presses tells what each key types with Shift and AltGr too.
  SDL_StartTextInput();
  machine_.bios().setKeyLayout(sdlLayout());
  return "";
}

void WindowHost::openAudio() {
  const std::string noSound = audio_.open(pc::AudioTimeline::kOutputRate);
  if (!noSound.empty()) {
    std::fprintf(stderr, "tarvendel: no sound device (%s); running silently\n", noSound.c_str());
  }
}

void WindowHost::followAudio() {
  if (audio_.active()) clock_.followAudio(audio_.queuedMillis(), AudioOutput::kTargetMillis);
}

pc::Time WindowHost::pace(pc::Time target) {
  keys_.inject(machine_);
  for (;;) {
    SDL_Event event;
    // Waiting takes the events as they come; without a wait they are polled now and then.
    const Clock::time_point now = Clock::now();
    if (now - lastPollAt_ > kPollInterval) {
      lastPollAt_ = now;
      SDL_PumpEvents();
      takeEvents();
    }
    if (quit_) {
      stop();
      return target;
    }
    if (paused_) {
      // Virtual time stands still; the window still answers its events.
      lastPollAt_ = Clock::time_point{};
      if (SDL_WaitEventTimeout(&event, int(kPollInterval.count()))) handle(event);
      continue;
    }
    followAudio();
    if (!keys_.empty()) return std::clamp(clock_.now(), machine_.now(), target);
    // Within the lead the target is taken at once; beyond it the process sleeps until the
    // target is due, and the events after it within the lead then follow in the same wake-up.
    const pc::Time lead = stillFrames_ >= kStillFrames ? kStillLead : WallClock::kLead;
    const pc::Time wait = clock_.waitBefore(target, lead);
    if (wait == 0) return target;
    waitForEvents(int(wait / pc::kPicosPerMilli));
    takeEvents();
    lastPollAt_ = Clock::now();
  }
}

void WindowHost::waitForEvents(int millis) {
#ifdef SDL_VIDEO_DRIVER_X11
  if (xConnection_ >= 0) {
    // On X the wait is on the display's connection itself, and SDL reads the display only
    // when something came: its own wait asks the display before and after, which at some
    // sixty waits a second is most of an idle window's CPU time. Events already read from
    // the connection or queued by the program are taken without waiting; SDL still gets
    // its turn now and then for what it does besides reading events.
    if (requestsSent_) XFlush(xDisplay_);  // what handling the events asked of the display
    requestsSent_ = false;
    bool read = XQLength(xDisplay_) > 0 ||
                SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    if (!read) {
      pollfd connection{xConnection_, POLLIN, 0};
      read = poll(&connection, 1, millis) != 0;
    }
    const Clock::time_point now = Clock::now();
    if (read || now - lastPumpAt_ > kLongestWithoutPump) {
      lastPumpAt_ = now;
      SDL_PumpEvents();
    }
    return;
  }
#endif
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, millis)) handle(event);
}

void WindowHost::takeEvents() {
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(event);
  if (const int signal = takeStopSignal()) {
    stopSignal_ = signal;
    quit_ = true;
  }
}

void WindowHost::releaseAll() {
  for (SDL_Scancode sc : down_) {
    if (auto key = pcKeyFor(sc)) keys_.release(*key);
  }
  down_.clear();
}

void WindowHost::handle(const SDL_Event& event) {
#ifdef SDL_VIDEO_DRIVER_X11
  requestsSent_ = true;
#endif
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_KEYMAPCHANGED:
      machine_.bios().setKeyLayout(sdlLayout());
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          quit_ = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
          present(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          releaseAll();  // keys let go elsewhere must not stay down in the machine
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      if (event.key.repeat) break;  // the keyboard's own typematic repeats
      const SDL_Scancode sc = event.key.keysym.scancode;
      if (hostKey(event.key.keysym)) {
        hostHeld_.insert(sc);
        break;
      }
      if (programEnded_ && !runner_) {
        quit_ = true;  // any key closes the screen the program ended on
        break;
      }
      if (sc == SDL_SCANCODE_PAUSE) {
        keys_.pause();
        break;
      }
      const auto key = pcKeyFor(sc);
      if (key && inTypingArea(*key)) learnTypedText(*key, event.key.keysym.mod);
      if (key && down_.insert(sc).second) keys_.press(*key);
      break;
    }
    case SDL_KEYUP: {
      const SDL_Scancode sc = event.key.keysym.scancode;
      if (hostHeld_.erase(sc)) break;
      if (down_.erase(sc)) {
        if (auto key = pcKeyFor(sc)) keys_.release(*key);
      }
      break;
    }
    default:
      break;
  }
}

void WindowHost::learnTypedText(pc::KeyCode key, Uint16 modifiers) {
  // SDL queues the text a press typed right behind the press; what it says goes into the
  // layout before the machine sees the key. With Ctrl or the left Alt held nothing is typed.
  if (modifiers & (KMOD_CTRL | KMOD_LALT)) return;
  // Only the event right behind the press is its text; any other was typed by another key
  // (the keypad's, say) and is passed over in its turn.
  SDL_Event text;
  if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
      text.type != SDL_TEXTINPUT)
    return;
  SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  pc::KeyLayout layout = machine_.bios().keyLayout();
  if (learnTyped(layout, key, levelOf(modifiers), firstCharacter(text.text.text)))
    machine_.bios().setKeyLayout(layout);
}

bool WindowHost::hostKey(const SDL_Keysym& key) {
  if (key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT)) {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return true;
  }
  switch (key.scancode) {
    case kOverlayKey:
      overlayShown_ = !overlayShown_;
      present(true);
      return true;
    case kRecordKey:
      toggleRecording();
      return true;
    case kShotKey:
      saveShot();
      return true;
    default:
      break;
  }
  if (!options_.hostKey) return false;
  switch (options_.hostKey(key.sym)) {
    case WindowOptions::KeyUse::Pass:
      return false;
    case WindowOptions::KeyUse::Taken:
      present(true);  // what the key changed shows at once, the overlay included
      break;
    case WindowOptions::KeyUse::Quit:
      quit_ = true;
      break;
    case WindowOptions::KeyUse::Pause:
      setPaused(!paused_);
      break;
  }
  return true;
}

void WindowHost::setPaused(bool paused) {
  paused_ = paused;
  if (!paused_) {
    // Time goes on from where it stood.
    clock_.start(machine_.now());
  }
  present(true);
}

void WindowHost::saveShot() {
  const std::string name = captureName(options_.capturePrefix, "png");
  const std::string problem = writePng(name, machine_.vga().shownPicture());
  if (problem.empty()) {
    out_ << "saved " << name << std::endl;
  } else {
    std::fprintf(stderr, "%s: %s\n", options_.capturePrefix.c_str(), problem.c_str());
  }
}

void WindowHost::toggleRecording() {
  if (recording_.isOpen()) {
    const std::string problem = recording_.close();
    if (problem.empty()) {
      out_ << "recorded " << recordingName_ << std::endl;
    } else {
      std::fprintf(stderr, "%s: %s\n", options_.capturePrefix.c_str(), problem.c_str());
    }
    return;
  }
  recordingName_ = captureName(options_.capturePrefix, "wav");
  const std::string problem = recording_.open(recordingName_, pc::AudioTimeline::kOutputRate);
  if (problem.empty()) {
    out_ << "recording " << recordingName_ << " (F11 stops)" << std::endl;
  } else {
    std::fprintf(stderr, "%s: %s\n", options_.capturePrefix.c_str(), problem.c_str());
  }
}

void WindowHost::copyInto(SDL_Surface* surface, int x, int y, int width, int height,
                          const uint32_t* rgb) {
  auto* into = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch +
               x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, rgb, width * 4, surface->format->format,
                    into, surface->pitch);
}

int WindowHost::drawOverlay(SDL_Surface* surface, const Rect& r) {
  std::vector<std::string> lines = options_.overlay();
  if (paused_ && !lines.empty()) lines[0] += "   [paused]";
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

void WindowHost::present(bool force) {
  pc::Vga& vga = machine_.vga();
  const bool overlay = overlayShown_ && options_.overlay;
  // Taken every time, so that what changed while nothing was presented is not lost.
  const pc::Vga::Rows changedRows = vga.takeChangedRows();
  const bool changed = presented_ == 0 || vga.shownVersion() != presentedVersion_;
  // The overlay's values move while the picture stands: it is drawn a few times a second.
  const bool overlayDue = overlay && ++overlayFrames_ % kOverlayEvery == 0;
  if (!force && !changed && !overlayDue) return;
  const pc::Vga::Picture& picture = vga.shownPicture();
  // The window's own pixels (shared with the X server where it can), valid until the
  // window's size changes.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const Rect r = pictureRect(surface->w, surface->h, picture.width, picture.height);
  if (surface != surface_ || r.x != shownRect_.x || r.y != shownRect_.y || r.w != shownRect_.w ||
      r.h != shownRect_.h) {
    surface_ = surface;
    shownRect_ = r;
    force = true;
  }
  // Below 1x (along either axis) the picture is resampled by area, so that every column
  // and line still shows; dropping them would make the letters unreadable. Above, each
  // pixel takes the nearest source pixel and only the rows that changed are scaled again.
  const bool belowOne = r.w < picture.width || r.h < picture.height;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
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
  if (belowOne) {
    if (force || changed) {
      scaledPixels_.resize(size_t(r.w) * size_t(r.h));
      areaResample(picture.pixels, {picture.width, picture.height}, scaledPixels_, {r.w, r.h});
      rows = {0, r.h};
    }
    scaled = scaledPixels_.data();
  } else {
    rows = scaler_.update(picture, force ? pc::Vga::Rows{0, picture.height} : changedRows, r.w, r.h,
                          into);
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
    overlayHeight_ = drawOverlay(surface, r);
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
  if (first) {
    firstPictureAt_ = Clock::now();
    audioDueAt_ = machine_.now() + kLongestWithoutSound;
    reportStart("first picture");
  } else if (changed && !firstChangeShown_) {
    firstChangeShown_ = true;
    reportStart("first change on screen");
  }
}

void WindowHost::reportStart(const char* what) {
  if (options_.measureSeconds <= 0) return;
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  out_ << what << ": "
       << std::chrono::duration<double, std::milli>(Clock::now() - options_.launched).count()
       << " ms after start (at unix ns " << int64_t(real.tv_sec) * 1000000000 + real.tv_nsec
       << ")\n";
}

void WindowHost::measure() {
  if (options_.measureSeconds <= 0 || presented_ == 0 || measured_) return;
  const Clock::time_point now = Clock::now();
  if (!measuring_) {
    // With a script, what is measured is where its last step (a final wait) stands.
    if (runner_ && runner_->onLastStep() && !lastStepAt_) lastStepAt_ = now;
    const std::optional<Clock::time_point> from = runner_ ? lastStepAt_ : firstPictureAt_;
    if (!from || now - *from < std::chrono::seconds(1)) return;
    measuring_ = true;
    measureFrom_ = now;
    cpuFrom_ = cpuSeconds();
    presentedFrom_ = presented_;
    underrunsFrom_ = audio_.underruns();
    return;
  }
  const double wall = std::chrono::duration<double>(now - measureFrom_).count();
  if (wall < options_.measureSeconds) return;
  measured_ = true;
  const double cpu = cpuSeconds() - cpuFrom_;
  out_ << "idle CPU share: " << 100.0 * cpu / wall << " % of one core over " << wall << " s\n";
  out_ << "pictures presented meanwhile: " << presented_ - presentedFrom_ << "\n";
  out_ << "peak resident memory: " << double(peakResidentKb()) / 1024.0 << " MB\n";
  out_ << "sound underruns meanwhile: " << audio_.underruns() - underrunsFrom_
       << (audio_.active() ? "" : " (no sound device)") << "\n";
  quit_ = true;
}

void WindowHost::onFrame() {
  const uint64_t version = machine_.vga().shownVersion();
  stillFrames_ = version == lastFrameVersion_ ? stillFrames_ + 1 : 0;
  lastFrameVersion_ = version;
  if (runner_) {
    runner_->onFrame();
    if (runner_->done()) quit_ = true;
  }
  present(false);
  if (!audioOpened_ && presented_ > 0 && (firstChangeShown_ || machine_.now() >= audioDueAt_)) {
    audioOpened_ = true;
    openAudio();
  }
  measure();
  if (options_.onFrame) options_.onFrame(presented_, machine_.programRunning());
  if (quit_) stop();
}

int WindowHost::run(const ProgramEntry& program, std::ostream& errors) {
  if (options_.script) runner_.emplace(machine_, *options_.script, options_.frameCap);
  overlayShown_ = options_.overlayShown;
  machine_.audio().setSink([this](std::span<const int16_t> frames) {
    audio_.queue(frames);
    if (recording_.isOpen()) recording_.write(frames);
  });
  machine_.vga().setFrameListener([this] { onFrame(); });
  clock_.start(machine_.now());
  machine_.setPacer([this](pc::Time target) { return pace(target); });
  const pc::RunEnded ended = machine_.run([&] { program(machine_); });
  programEnded_ = true;
  if (runner_ && !runner_->done()) runner_->programEnded(ended);
  if (runner_ && runner_->done()) quit_ = true;
  // The screen the program ended on stays, with no handler of the program entered again.
  machine_.cli();
  while (!quit_) machine_.waitUntil(machine_.now() + 10 * pc::kPicosPerMilli);
  machine_.setPacer(nullptr);
  machine_.vga().setFrameListener(nullptr);
  machine_.audio().setSink(nullptr);
  if (recording_.isOpen()) toggleRecording();  // a recording under way is finished
  if (stopSignal_) return statusForSignal(stopSignal_);
  if (runner_ && runner_->failed()) {
    errors << "tarvendel: " << runner_->error() << "\n";
    return 1;
  }
  switch (ended.why) {
    case pc::RunEnded::Why::Exit:
      return ended.code;
    case pc::RunEnded::Why::Crash:
      errors << "tarvendel: the program crashed\n";
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int runWindow(const WindowOptions& options, const ProgramEntry& program,
              const MachineSetups& setups, std::ostream& out, std::ostream& errors) {
  int status = 1;
  {
    Session session(options.machine, setups);
    WindowHost window(options, session.machine(), out);
    const std::string problem = window.open();
    if (!problem.empty()) {
      errors << "tarvendel: no display to open a window on (" << problem
             << "); --headless runs without one\n";
    } else {
      status = window.run(program, errors);
    }
  }
  SDL_Quit();
  return status;
}

}  // namespace host
