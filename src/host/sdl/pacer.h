// The window's pacing: virtual time follows the wall clock (WallClock) and the sound device's
// queue, and while virtual time is ahead the process sleeps on the window's events: on X on
// the display's connection itself. The sound device is opened here too, once the program has
// something on screen.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "host/common/wall_clock.h"
#include "host/sdl/audio_output.h"
#include "platform/machine.h"

// Xlib's display connection (its Display), named as Xlib declares it, so that Xlib's header
// and its macros stay in pacer.cpp.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // The window as the pacer sees it while virtual time waits.
  class Window {
   public:
    // What holds virtual time back: the run is to stop (the pacer returns at once), it is
    // paused (virtual time stands, events are still answered), or keys wait for the machine
    // (virtual time goes no further than the wall clock, so that they reach the program when
    // they were pressed). Fast is the opposite: virtual time runs as fast as the machine can,
    // the events still taken now and then (a program taken back to a screen).
    enum class Hold { Nothing, Stop, Pause, Keys, Fast };
    virtual Hold hold() const = 0;
    virtual void handle(const SDL_Event& event) = 0;
    // After each round of events taken (the stop signals are taken there).
    virtual void eventsTaken() = 0;

   protected:
    ~Window() = default;
  };

  // Where SDL runs on X, the waits are on `window`'s display connection.
  void attach(SDL_Window* window);
  // Virtual time `at` is now on the wall clock: at the start and when a pause ends.
  void start(pc::Time at) { clock_.start(at); }
  // As the machine's pacer: the virtual time to advance to, from `now` towards `target`.
  pc::Time pace(pc::Time now, pc::Time target, Window& window);

  // At each frame end, with the VGA's shown version: frames that change nothing let the
  // process sleep longer.
  void frameEnded(uint64_t shownVersion);
  // The sound device is opened when the program's first output is on screen (probing it can
  // take a while), or a while after the first picture where the screen stays as it started.
  void firstPicture(pc::Time at);
  void firstChange(pc::Time at) { soundDueAt_ = at; }
  void openSoundWhenDue(pc::Time now);
  void queueSound(std::span<const int16_t> frames) { sound_.queue(frames); }
  const AudioOutput& sound() const { return sound_; }

 private:
  void takeEvents(Window& window);
  void handle(const SDL_Event& event, Window& window);
  void waitForEvents(int millis, Window& window);

  WallClock clock_;
  AudioOutput sound_;
  std::optional<pc::Time> soundDueAt_;
  bool soundOpened_ = false;
  Clock::time_point lastPollAt_;
  uint64_t lastFrameVersion_ = 0;
  uint64_t stillFrames_ = 0;  // frames in a row that changed nothing
  // The X display's connection where SDL runs on X, else -1.
  _XDisplay* xDisplay_ = nullptr;
  int xConnection_ = -1;
  Clock::time_point lastPumpAt_;
  bool requestsSent_ = false;
};

}  // namespace host
