// Virtual time following the wall clock, for the hosts that run in real time (the window and
// the web page). Virtual time may run a little ahead, so that a frame's events are taken in
// one wake-up; when the host falls far behind (the process was stopped, the tab hidden) it
// goes on from the present instead of racing to catch up. The pace also follows the sound
// output, whose device runs on a clock of its own: with more queued than wanted, virtual time
// runs ahead of the device, so the wall clock is taken as a little earlier.
#pragma once

#include <chrono>

#include "platform/machine.h"

namespace host {

class WallClock {
 public:
  using Clock = std::chrono::steady_clock;
  // How far virtual time may run ahead of the wall clock, and how far behind it may fall
  // before it starts again from the present.
  static constexpr pc::Time kLead = 16 * pc::kPicosPerMilli;
  static constexpr pc::Time kMaxLag = 200 * pc::kPicosPerMilli;

  // Virtual time `at` is now on the wall clock.
  void start(pc::Time at);
  // The virtual time the wall clock stands at.
  pc::Time now() const;
  // Before advancing to `target`: restarts from `target` when far behind it. Returns how
  // long to wait: 0 when the target is at most `lead` ahead of the wall clock.
  pc::Time waitBefore(pc::Time target, pc::Time lead = kLead);
  // Follows the sound queue: `queuedMillis` held by the device against `targetMillis`.
  void followAudio(double queuedMillis, double targetMillis);

 private:
  Clock::time_point wallStart_;
  pc::Time virtualStart_ = 0;
  Clock::time_point lastPullAt_;
  double audioErrorSum_ = 0;  // milliseconds x seconds
};

}  // namespace host
