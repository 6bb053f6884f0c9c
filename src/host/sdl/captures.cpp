#include "host/sdl/captures.h"

#include <cstdio>
#include <filesystem>

#include "host/common/png_writer.h"
#include "platform/audio/timeline.h"

namespace host {

namespace {
// PREFIX-NNN.EXTENSION in the current directory, the first number from 1 not yet taken.
std::string captureName(const std::string& prefix, const char* extension) {
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "-%03d.%s", n, extension);
    std::string path = prefix + name;
    // A link that leads nowhere takes its number too: nothing is written through it.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path;
  }
}
}  // namespace

void Captures::report(const std::string& problem, const char* done, const std::string& name,
                      const char* note) {
  if (problem.empty()) {
    out_ << done << " " << name << note << std::endl;
  } else {
    std::fprintf(stderr, "%s: %s\n", prefix_.c_str(), problem.c_str());
  }
}

void Captures::savePicture(const pc::Vga::Picture& picture) {
  const std::string name = captureName(prefix_, "png");
  report(writePng(name, picture), "saved", name);
}

void Captures::toggleRecording() {
  if (recording_.isOpen()) {
    report(recording_.close(), "recorded", recordingName_);
    return;
  }
  recordingName_ = captureName(prefix_, "wav");
  report(recording_.open(recordingName_, pc::AudioTimeline::kOutputRate), "recording",
         recordingName_, " (F11 stops)");
}

}  // namespace host
