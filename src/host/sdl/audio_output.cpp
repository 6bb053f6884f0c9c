#include "host/sdl/audio_output.h"

#include <vector>

namespace host {

AudioOutput::~AudioOutput() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string AudioOutput::open(int rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // about 11 ms a buffer: little latency, few wake-ups
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) return SDL_GetError();
  rate_ = rate;
  return "";
}

double AudioOutput::queuedMillis() const {
  if (!device_) return 0;
  return double(SDL_GetQueuedAudioSize(device_)) / 4.0 * 1000.0 / rate_;
}

void AudioOutput::queue(std::span<const int16_t> samples) {
  if (!device_ || samples.empty()) return;
  if (!started_) {
    std::vector<int16_t> silence(size_t(rate_ * kTargetMillis / 1000) * 2, 0);
    SDL_QueueAudio(device_, silence.data(), uint32_t(silence.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
  } else if (SDL_GetQueuedAudioSize(device_) == 0) {
    ++underruns_;
  }
  SDL_QueueAudio(device_, samples.data(), uint32_t(samples.size() * sizeof(int16_t)));
}

}  // namespace host
