// The window's own measurement (--measure): when the first picture and the program's first
// change to it came after the process started, then, from a second after the first picture
// (with a script, after its last step, a final wait, has begun), the process's CPU share over
// the given seconds, the pictures presented and the sound's underruns meanwhile, and the
// peak resident memory. The window closes once the figures are printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include "host/common/runner.h"
#include "host/sdl/audio_output.h"

namespace host {

class Measurement {
 public:
  using Clock = std::chrono::steady_clock;

  // Measures `seconds` (none at 0) of a process that started at `launched`.
  Measurement(double seconds, Clock::time_point launched, std::ostream& out)
      : seconds_(seconds), launched_(launched), out_(out) {}

  void firstPicture();
  void firstChange();
  // At each frame end, with the pictures presented so far and the script (null for none).
  // True once the figures are printed.
  bool frameEnded(uint64_t presented, const ScriptRunner* script, const AudioOutput& sound);

 private:
  bool active() const { return seconds_ > 0; }
  void reportStart(const char* what);

  double seconds_;
  Clock::time_point launched_;
  std::ostream& out_;
  Clock::time_point firstPictureAt_;
  bool measuring_ = false, measured_ = false;
  std::optional<Clock::time_point> lastStepAt_;
  Clock::time_point measureFrom_;
  double cpuFrom_ = 0;
  uint64_t presentedFrom_ = 0;
  uint64_t underrunsFrom_ = 0;
};

}  // namespace host
