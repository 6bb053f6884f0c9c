// The window's captures, taken with its host keys: a PNG of the shown picture (F12) and a WAV
// recording of the sound (F11 starts and stops it). Both go into the current directory as
// PREFIX-NNN.png and PREFIX-NNN.wav, NNN the first number not yet taken; each capture's name
// is printed as it is made, and what went wrong on the error output.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>

#include "host/common/wav_writer.h"
#include "platform/vga.h"

namespace host {

class Captures {
 public:
  Captures(std::string prefix, std::ostream& out) : prefix_(std::move(prefix)), out_(out) {}

  void savePicture(const pc::Vga::Picture& picture);
  void toggleRecording();
  // The sound's frames as they come, recorded while a recording is under way.
  void record(std::span<const int16_t> frames) {
    if (recording_.isOpen()) recording_.write(frames);
  }
  // Finishes a recording under way, as the run ends.
  void finish() {
    if (recording_.isOpen()) toggleRecording();
  }

 private:
  void report(const std::string& problem, const char* done, const std::string& name,
              const char* note = "");

  std::string prefix_;
  std::ostream& out_;
  WavWriter recording_;
  std::string recordingName_;
};

}  // namespace host
