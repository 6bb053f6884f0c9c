// Sound through SDL: the audio timeline's 48 kHz stereo frames go into SDL's queue for the
// default output device. The queue is kept short (a few tens of milliseconds); the window
// host paces virtual time so that it neither runs dry nor grows.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>

namespace host {

class AudioOutput {
 public:
  // What the queue should hold in steady state, and what it starts with.
  static constexpr double kTargetMillis = 24;

  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default device at `rate`, stereo, 16-bit. An empty string on success,
  // otherwise why there is no sound (the run goes on silently).
  std::string open(int rate);
  bool active() const { return device_ != 0; }
  // Queues interleaved stereo samples; the first call primes the device with silence.
  void queue(std::span<const int16_t> samples);
  double queuedMillis() const;
  // Times the queue had run dry when new samples came, after the start.
  uint64_t underruns() const { return underruns_; }

 private:
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 48000;
  bool started_ = false;
  bool subsystem_ = false;
  uint64_t underruns_ = 0;
};

}  // namespace host
