#include "host/sdl/pacer.h"

#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/audio/timeline.h"

namespace host {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(8);
// Waiting on the X connection, SDL is asked to read the display at least this often.
constexpr auto kLongestWithoutPump = std::chrono::milliseconds(250);
// Once the last frames changed nothing (a program waiting for a key, a blinking cursor), the
// lead (WallClock::kLead) is longer, so the process wakes fewer times; the sound's queue still
// holds a device buffer's worth at each wake. A frame that changes brings the short lead back at
// once, so a moving picture is never taken two changed frames a wake.
constexpr pc::Time kStillLead = 24 * pc::kPicosPerMilli;
constexpr uint64_t kStillFrames = 2;
// How long after the first picture the sound device opens where the screen stays as it
// started.
constexpr pc::Time kLongestWithoutSound = 100 * pc::kPicosPerMilli;
}  // namespace

void Pacer::attach(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo system;
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(window, &system) && system.subsystem == SDL_SYSWM_X11) {
    xDisplay_ = system.info.x11.display;
    xConnection_ = ConnectionNumber(xDisplay_);
  }
#else
  (void)window;
#endif
}

void Pacer::frameEnded(uint64_t shownVersion) {
  stillFrames_ = shownVersion == lastFrameVersion_ ? stillFrames_ + 1 : 0;
  lastFrameVersion_ = shownVersion;
}

void Pacer::firstPicture(pc::Time at) { soundDueAt_ = at + kLongestWithoutSound; }

void Pacer::openSoundWhenDue(pc::Time now) {
  if (soundOpened_ || !soundDueAt_ || now < *soundDueAt_) return;
  soundOpened_ = true;
  const std::string noSound = sound_.open(pc::AudioTimeline::kOutputRate);
  if (!noSound.empty()) {
    std::fprintf(stderr, "tarvendel: no sound device (%s); running silently\n", noSound.c_str());
  }
}

pc::Time Pacer::pace(pc::Time now, pc::Time target, Window& window) {
  for (;;) {
    // Waiting takes the events as they come; without a wait they are polled now and then.
    const Clock::time_point wall = Clock::now();
    if (wall - lastPollAt_ > kPollInterval) {
      lastPollAt_ = wall;
      SDL_PumpEvents();
      takeEvents(window);
    }
    const Window::Hold hold = window.hold();
    if (hold == Window::Hold::Stop || hold == Window::Hold::Fast) return target;
    if (hold == Window::Hold::Pause) {
      // Virtual time stands still; the window still answers its events.
      lastPollAt_ = Clock::time_point{};
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, int(kPollInterval.count()))) handle(event, window);
      continue;
    }
    // The device runs on a clock of its own: the queue it holds sets the pace.
    if (sound_.active()) clock_.followAudio(sound_.queuedMillis(), AudioOutput::kTargetMillis);
    if (hold == Window::Hold::Keys) return std::clamp(clock_.now(), now, target);
    // Within the lead the target is taken at once; beyond it the process sleeps until the
    // target is due, and the events after it within the lead then follow in the same wake-up.
    const pc::Time lead = stillFrames_ >= kStillFrames ? kStillLead : WallClock::kLead;
    const pc::Time wait = clock_.waitBefore(target, lead);
    if (wait == 0) return target;
    waitForEvents(int(wait / pc::kPicosPerMilli), window);
    takeEvents(window);
    lastPollAt_ = Clock::now();
  }
}

void Pacer::waitForEvents(int millis, Window& window) {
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
  if (SDL_WaitEventTimeout(&event, millis)) handle(event, window);
}

void Pacer::takeEvents(Window& window) {
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(event, window);
  }
  window.eventsTaken();
}

void Pacer::handle(const SDL_Event& event, Window& window) {
  requestsSent_ = true;  // what the window does with it may ask something of the display
  window.handle(event);
}

}  // namespace host
