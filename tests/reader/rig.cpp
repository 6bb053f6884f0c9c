#include "rig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bios.h"

namespace tarv::testing {

ReaderRig::ReaderRig(std::vector<int> tunes) {
  static int serial = 0;
  directory_ = std::filesystem::temp_directory_path() /
               ("tarvendel-reader-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::filesystem::create_directories(directory_);
  for (int t : tunes) {
    // The kit plays anything that opens; an empty-sounding tune keeps the tests quick.
    std::ofstream(directory_ / ("zarnetix.00" + std::to_string(t))) << "not a module";
  }
  pc::MachineConfig config;
  config.currentDirectory = directory_.string();
  machine_ = std::make_unique<pc::Machine>(config);
  gus_ = std::make_unique<GusPlayer>(*machine_);
  kit_ = std::make_unique<pc::SoundKit>(*machine_);
  program_ = std::make_unique<Tarvendel>(*machine_, issueAssets(), *gus_, *kit_);
  machine_->vga().setFrameListener([this] { onFrame(); });
}

ReaderRig::~ReaderRig() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

ReaderRig& ReaderRig::key(const std::string& name) {
  steps_.push_back({Step::Press, name, 0, {}});
  steps_.push_back({Step::Wait, "", 3, {}});
  steps_.push_back({Step::Release, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::down(const std::string& name) {
  steps_.push_back({Step::Press, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::up(const std::string& name) {
  steps_.push_back({Step::Release, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::type(const std::string& keys) {
  for (char c : keys) key(std::string(1, c)).wait(2);
  return *this;
}

ReaderRig& ReaderRig::wait(int frames) {
  steps_.push_back({Step::Wait, "", frames, {}});
  return *this;
}

ReaderRig& ReaderRig::check(std::function<void()> step) {
  steps_.push_back({Step::Check, "", 0, std::move(step)});
  return *this;
}

void ReaderRig::onFrame() {
  if (!machine_->programRunning()) return;
  ++frames_;
  if (machine_->vga().graphics()) everInGraphics_ = true;
  if (waiting_ > 0 && --waiting_ > 0) return;
  while (next_ < steps_.size()) {
    Step& step = steps_[next_++];
    switch (step.kind) {
      case Step::Press:
        machine_->keyboard().press(*pc::keyByName(step.name));
        break;
      case Step::Release:
        machine_->keyboard().release(*pc::keyByName(step.name));
        break;
      case Step::Check:
        step.action();
        break;
      case Step::Wait:
        waiting_ = step.frames;
        return;
    }
  }
  if (++framesAfterLastStep_ > maxFrames_) {
    machine_->terminate(pc::RunEnded::Why::HostStop, 0);
  }
}

pc::RunEnded ReaderRig::run(int maxFrames) {
  maxFrames_ = maxFrames;
  const pc::RunEnded end = machine_->run([this] { program_->main(); });
  // A run that ended before its last step would skip checks silently.
  EXPECT_EQ(next_, steps_.size()) << "the program ended after step " << next_ << " of "
                                  << steps_.size();
  return end;
}

uint8_t ReaderRig::planeByte(int p, uint32_t offset) const {
  return machine_->vga().plane(p)[offset];
}

bool ReaderRig::pageShown(std::span<const uint8_t> page, int highlightedItem) const {
  const IssueAssets& a = issueAssets();
  for (uint32_t row = 0; row < 20; ++row) {
    for (uint32_t col = 0; col < 80; ++col) {
      const uint32_t cell = 7680 + row * 1280 + col;
      bool inverted = false;
      if (highlightedItem >= 0) {
        const uint32_t start = a.itemScreenOffsets[highlightedItem];
        inverted = cell >= start && cell < start + a.itemLabelLengths[highlightedItem];
      }
      for (uint32_t line = 0; line < 16; ++line) {
        const uint8_t glyph = a.font[page[row * 80 + col] * 16 + line];
        if (planeByte(3, cell + line * 80) != uint8_t(inverted ? ~glyph : glyph)) return false;
      }
    }
  }
  return true;
}

bool ReaderRig::rectangleShows(std::span<const uint8_t> image, int width, int lines,
                               uint32_t offset) const {
  for (int i = 0; i < 4; ++i) {
    for (int row = 0; row < lines; ++row) {
      for (int x = 0; x < width; ++x) {
        if (planeByte(3 - i, offset + row * 80 + x) != image[i * width * lines + row * width + x])
          return false;
      }
    }
  }
  return true;
}

bool ReaderRig::rectangleShowsFrame(int width, int lines, uint32_t offset) const {
  const auto frame = issueAssets().frameImage;
  for (int i = 0; i < 4; ++i) {
    for (int row = 0; row < lines; ++row) {
      for (int x = 0; x < width; ++x) {
        if (planeByte(3 - i, offset + row * 80 + x) != frame[i * 4000 + offset - 34400 + row * 80 + x])
          return false;
      }
    }
  }
  return true;
}

std::string ReaderRig::textRow(int row) const {
  std::string s;
  for (int col = 0; col < 80; ++col) s += char(machine_->peek8(0xB8000 + (row * 80 + col) * 2));
  return s;
}

}  // namespace tarv::testing
