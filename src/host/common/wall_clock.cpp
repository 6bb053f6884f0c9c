#include "host/common/wall_clock.h"

#include <algorithm>

namespace host {

namespace {
// How the pace follows the sound queue: a relative rate change per millisecond of queue
// error, one that builds up while the error lasts (per millisecond-second, for a device clock
// that is off by a steady amount), and their limit.
constexpr double kAudioPull = 0.002;
constexpr double kAudioPullBuildUp = 0.002;
constexpr double kMaxAudioPull = 0.1;
}  // namespace

void WallClock::start(pc::Time at) {
  wallStart_ = lastPullAt_ = Clock::now();
  virtualStart_ = at;
}

pc::Time WallClock::now() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wallStart_).count();
  return virtualStart_ + pc::Time(elapsed) * 1000;
}

pc::Time WallClock::waitBefore(pc::Time target, pc::Time lead) {
  const pc::Time wall = now();
  if (wall - target > kMaxLag) {
    start(target);
    return 0;
  }
  return target - wall <= lead ? 0 : target - wall;
}

void WallClock::followAudio(double queuedMillis, double targetMillis) {
  const Clock::time_point now = Clock::now();
  const double dt = std::chrono::duration<double>(now - lastPullAt_).count();
  lastPullAt_ = now;
  const double error = queuedMillis - targetMillis;
  const double limit = kMaxAudioPull / kAudioPullBuildUp;
  audioErrorSum_ = std::clamp(audioErrorSum_ + error * dt, -limit, limit);
  const double pull = std::clamp(error * kAudioPull + audioErrorSum_ * kAudioPullBuildUp,
                                 -kMaxAudioPull, kMaxAudioPull);
  wallStart_ +=
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pull * dt));
}

}  // namespace host
