// The web host's pacing: how far the machine runs before it hands control back to the
// browser, and what ends each wait (web_pacer.cpp; the page's side is page/pacing.js).
#pragma once

#include <functional>

#include "host/common/key_queue.h"
#include "host/common/wall_clock.h"
#include "platform/machine.h"

namespace host {

class WebPacer {
 public:
  // What sets the pace, as the page was at the last wake-up:
  // - Hidden: the tab is hidden (or another edition is shown); the machine stands still.
  // - WallClock: no sound plays (before the first key or click, no audio in the browser, a
  //   sound device that stopped taking it); virtual time follows the wall clock.
  // - AudioByTimer: the sound worklet's queue sets the pace, read at wake-ups by timer.
  // - AudioByCall: the same, each wake-up at the worklet's call, which takes one whole buffer
  //   of the sound device.
  // - Fast: the host walks to a screen it was asked for by an address; virtual time runs as
  //   fast as the machine can, with a short wait for the page now and then, and no sound.
  enum class State { Hidden, WallClock, AudioByTimer, AudioByCall, Fast };

  // `beforeWait` runs whenever the pacer is about to hand control to the browser (the host
  // sends the sound made so far).
  WebPacer(pc::Machine& machine, KeyQueue& keys, std::function<void()> beforeWait);

  // Looks at the page and starts the wall clock, a little ahead of the machine.
  void start();
  // The machine's pacer (Machine::setPacer).
  pc::Time pace(pc::Time target);
  // The host drew a new picture: wake-ups come every frame while the picture changes.
  void pictureChanged() { pictureChanged_ = true; }
  // Whether virtual time is to run as fast as it can (while the page is shown).
  void setFast(bool fast);

  State state() const { return state_; }
  // Whether the page plays sound, and at what rate (frames a second; 0 before it has).
  bool soundPlays() const { return audioQueued_ >= 0; }
  int soundRate() const { return soundRate_; }

 private:
  // Hands control to the browser for up to `millis`, or with `untilCall` until the worklet's
  // next call; a key ends it early. Then looks at the page.
  void wait(int millis, bool untilCall = false);
  // Reads the page (the tab's visibility, the sound's queue, rate and calls) and moves to the
  // state it calls for.
  void lookAtPage();
  void enter(State next);
  // How far the machine may run after a wake-up while the sound sets the pace.
  pc::Time audioHorizon(pc::Time now);

  pc::Machine& machine_;
  KeyQueue& keys_;
  std::function<void()> beforeWait_;
  WallClock clock_;
  State state_ = State::WallClock;
  // The page as it was at the last wake-up.
  double audioQueued_ = -1;
  double callMillis_ = 0;
  int soundRate_ = 0;
  // Whether the page was looked at since the machine last ran on.
  bool freshLook_ = false;
  // The queue, in milliseconds, as it was estimated just after the last run, and when.
  double queueAfterRun_ = -1;
  WallClock::Clock::time_point lastRunAt_;
  // Virtual time may run without asking the page again up to here.
  pc::Time horizon_ = 0;
  pc::Time lead_ = WallClock::kLead;
  bool pictureChanged_ = false;
  int stillWakeUps_ = 0;
  bool fastWanted_ = false;
  // Running fast, the page is given control again at this time of the wall clock.
  WallClock::Clock::time_point fastSliceEnd_;
};

}  // namespace host
