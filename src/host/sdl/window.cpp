#include "host/sdl/window.h"

#include <SDL.h>

#include <cstdlib>
#include <set>

#include "host/common/key_queue.h"
#include "host/common/layout.h"
#include "host/common/runner.h"
#include "host/common/stop_signals.h"
#include "host/sdl/captures.h"
#include "host/sdl/full_screen.h"
#include "host/sdl/measurement.h"
#include "host/sdl/pacer.h"
#include "host/sdl/presenter.h"
#include "host/sdl/sdl_keys.h"
#include "platform/audio/timeline.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

namespace host {

namespace {
// A title bar's height, where the window manager does not tell the frame's size.
constexpr int kAssumedFrameHeight = 32;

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

// The window: its SDL window and events, the keys it passes to the machine and its own, and
// the run; the picture, the pacing, the captures and the measurement are parts of their own.
class WindowHost final : public Pacer::Window {
 public:
  WindowHost(const WindowOptions& options, pc::Machine& machine, std::ostream& out)
      : options_(options),
        machine_(&machine),
        overlay_(options.overlay),
        view_(options.view),
        presenter_([this] { return overlayLines(); }, options.overlayShown),
        captures_(options.capturePrefix, out),
        measurement_(options.measureSeconds, options.launched, out) {}
  ~WindowHost() {
    if (window_) SDL_DestroyWindow(window_);
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  std::string open();
  int run(const ProgramEntry& program, std::ostream& errors);
  // Whether the run just ended for a new build of the watched issue.
  bool relaunching() const { return relaunching_; }
  // The next run: `program` on its fresh machine, taken back to the screen the last showed.
  void relaunch(pc::Machine& machine, const Program& program);

  // Pacer::Window.
  Hold hold() const override;
  void handle(const SDL_Event& event) override;
  void eventsTaken() override;

 private:
  pc::Time pace(pc::Time target);
  bool hostKey(const SDL_Keysym& key);
  void learnTypedText(pc::KeyCode key, Uint16 modifiers);
  void setPaused(bool paused);
  void releaseAll();
  void onFrame();
  void present(bool force);
  std::vector<std::string> overlayLines() const;
  // At a frame end with a watched issue: a new build ends the run, a refusal is shown.
  void followWatch();
  void stop() {
    quit_ = true;
    paused_ = false;
    if (machine_->programRunning()) machine_->terminate(pc::RunEnded::Why::HostStop, 0);
  }

  const WindowOptions& options_;
  pc::Machine* machine_;
  std::function<std::vector<std::string>()> overlay_;  // the run's own
  std::function<ReaderView()> view_;
  // A watched issue's refusal, shown over the picture; whether the overlay was shown before.
  std::vector<std::string> notice_;
  bool overlayWasShown_ = false;
  bool relaunching_ = false;
  ReaderView lastView_;
  std::unique_ptr<WayBack> reopening_;
  SDL_Window* window_ = nullptr;
  Presenter presenter_;
  Pacer pacer_;
  Captures captures_;
  Measurement measurement_;
  std::optional<ScriptRunner> runner_;

  bool quit_ = false;
  bool programEnded_ = false;
  FullScreen fullScreen_;
  bool paused_ = false;
  int stopSignal_ = 0;
  // Keys the host took: their releases are the host's too.
  std::set<SDL_Scancode> hostHeld_;
  std::set<SDL_Scancode> down_;
  KeyQueue keys_;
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
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             opening.w, opening.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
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
  presenter_.attach(window_);
  pacer_.attach(window_);
  // The text of key presses tells what each key types with Shift and AltGr too.
  SDL_StartTextInput();
  machine_->bios().setKeyLayout(sdlLayout());
  return "";
}

pc::Time WindowHost::pace(pc::Time target) {
  keys_.inject(*machine_);
  const pc::Time to = pacer_.pace(machine_->now(), target, *this);
  if (quit_) stop();
  return to;
}

WindowHost::Hold WindowHost::hold() const {
  if (quit_) return Hold::Stop;
  if (paused_) return Hold::Pause;
  if (reopening_) return Hold::Fast;
  return keys_.empty() ? Hold::Nothing : Hold::Keys;
}

void WindowHost::eventsTaken() {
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
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_KEYMAPCHANGED:
      machine_->bios().setKeyLayout(sdlLayout());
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
      if (reopening_) break;  // the way back is the host's: keys wait until it is there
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
  pc::KeyLayout layout = machine_->bios().keyLayout();
  if (learnTyped(layout, key, levelOf(modifiers), firstCharacter(text.text.text)))
    machine_->bios().setKeyLayout(layout);
}

bool WindowHost::hostKey(const SDL_Keysym& key) {
  if (key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT)) {
    fullScreen_.toggle(window_);
    return true;
  }
  switch (key.scancode) {
    case kOverlayKey:
      presenter_.toggleOverlay();
      present(true);
      return true;
    case kRecordKey:
      captures_.toggleRecording();
      return true;
    case kShotKey:
      captures_.savePicture(machine_->vga().shownPicture());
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
    pacer_.start(machine_->now());
  }
  present(true);
}

void WindowHost::present(bool force) {
  if (reopening_) return;  // the picture stays as it was until the screen it goes back to
  switch (presenter_.present(machine_->vga(), force, paused_)) {
    case Presenter::Shown::FirstPicture:
      pacer_.firstPicture(machine_->now());
      measurement_.firstPicture();
      break;
    case Presenter::Shown::FirstChange:
      pacer_.firstChange(machine_->now());
      measurement_.firstChange();
      break;
    default:
      break;
  }
}

std::vector<std::string> WindowHost::overlayLines() const {
  if (!notice_.empty()) return notice_;
  return overlay_ ? overlay_() : std::vector<std::string>{};
}

void WindowHost::followWatch() {
  if (options_.watch == nullptr) return;
  if (reopening_) {
    reopening_->onFrame(*machine_, view_ ? view_() : ReaderView{});
    if (reopening_->active()) return;
    // There: the picture from here on, in step with the wall clock again.
    reopening_.reset();
    pacer_.start(machine_->now());
    present(true);
  }
  const bool built = options_.watch->poll(0);
  std::vector<std::string> notice = options_.watch->notice();
  if (notice != notice_) {
    if (notice_.empty()) overlayWasShown_ = presenter_.overlayShown();
    presenter_.showOverlay(!notice.empty() || overlayWasShown_);
    notice_ = std::move(notice);
    present(true);
  }
  if (built) {
    lastView_ = view_ ? view_() : ReaderView{};
    relaunching_ = true;
    stop();
  }
}

void WindowHost::relaunch(pc::Machine& machine, const Program& program) {
  machine_ = &machine;
  overlay_ = program.overlay;
  view_ = program.view;
  relaunching_ = false;
  quit_ = false;
  programEnded_ = false;
  keys_ = KeyQueue{};
  down_.clear();
  machine_->bios().setKeyLayout(sdlLayout());
  reopening_ = options_.watch->wayBack(lastView_);
  if (!reopening_->active()) reopening_.reset();
}

void WindowHost::onFrame() {
  pacer_.frameEnded(machine_->vga().shownVersion());
  followWatch();
  if (relaunching_) return;
  if (runner_) {
    if (runner_->atRebuild()) runner_->cannotRebuild();  // a watched run takes no script
    runner_->onFrame();
    if (runner_->done()) quit_ = true;
  }
  present(false);
  pacer_.openSoundWhenDue(machine_->now());
  if (measurement_.frameEnded(presenter_.presented(), runner_ ? &*runner_ : nullptr,
                              pacer_.sound()))
    quit_ = true;
  if (options_.onFrame) options_.onFrame(presenter_.presented(), machine_->programRunning());
  if (quit_) stop();
}

int WindowHost::run(const ProgramEntry& program, std::ostream& errors) {
  if (options_.script) runner_.emplace(*machine_, *options_.script, options_.frameCap);
  machine_->audio().setSink([this](std::span<const int16_t> frames) {
    if (reopening_) return;  // running fast: no sound until there
    pacer_.queueSound(frames);
    captures_.record(frames);
  });
  machine_->vga().setFrameListener([this] { onFrame(); });
  pacer_.start(machine_->now());
  machine_->setPacer([this](pc::Time target) { return pace(target); });
  const pc::RunEnded ended = machine_->run([&] { program(*machine_); });
  programEnded_ = true;
  if (runner_ && !runner_->done()) runner_->programEnded(ended);
  if (runner_ && runner_->done()) quit_ = true;
  // The screen the program ended on stays, with no handler of the program entered again;
  // a watched issue's new build starts it again.
  machine_->cli();
  while (!quit_ && !relaunching_) {
    machine_->waitUntil(machine_->now() + 10 * pc::kPicosPerMilli);
  }
  machine_->setPacer(nullptr);
  machine_->vga().setFrameListener(nullptr);
  machine_->audio().setSink(nullptr);
  captures_.finish();
  if (stopSignal_) return statusForSignal(stopSignal_);
  if (runner_ && runner_->failed()) {
    errors << options_.program << ": " << runner_->error() << "\n";
    return 1;
  }
  switch (ended.why) {
    case pc::RunEnded::Why::Exit:
      return ended.code;
    case pc::RunEnded::Why::Crash:
      errors << options_.program << ": the program crashed\n";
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
    auto session = std::make_unique<Session>(options.machine, setups);
    WindowHost window(options, session->machine(), out);
    const std::string problem = window.open();
    if (!problem.empty()) {
      errors << options.program << ": no display to open a window on (" << problem << "); "
             << options.withoutDisplay << "\n";
    } else {
      status = window.run(program, errors);
      // Each new build of a watched issue: the program afresh on a machine of its own.
      while (window.relaunching()) {
        const Program next = options.watch->program();
        session.reset();
        session = std::make_unique<Session>(options.watch->machine(), next.setups);
        window.relaunch(session->machine(), next);
        status = window.run(next.entry, errors);
      }
    }
  }
  SDL_Quit();
  return status;
}

}  // namespace host
