// Runs the reader on a fresh virtual PC with a list of timed steps: keys to press, frames
// to wait, checks to make. Steps run at the end of vertical blanks, as a person at the
// keyboard sees the frames.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/gf1.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "resources/assets.h"
#include "shell/tarvendel.h"
#include "tests/support/machine_rig.h"

namespace tarv::testing {

// One write sequence to the DAC as its ports saw it: the write index, then the data bytes.
struct DacUpload {
  uint8_t index = 0;
  uint64_t frame = 0;  // the frame in which the first data byte was written
  // ... and whether that was the first bus cycle after the retrace began: the upload
  // starts the moment the wait has seen the retrace
  bool atRetraceStart = false;
  std::vector<uint8_t> data;
};

// Records every DAC upload of a machine through its port trace, while it lives.
class DacRecorder {
 public:
  explicit DacRecorder(pc::Machine& machine);
  ~DacRecorder();
  DacRecorder(const DacRecorder&) = delete;
  DacRecorder& operator=(const DacRecorder&) = delete;

  std::vector<DacUpload> uploads;

 private:
  pc::Machine& machine_;
};

struct RigSetup {
  // Which of zarnetix.000 .. .002 exist in the program's directory.
  std::vector<int> tunes = {0, 1, 2};
  // A GUS at 220h with 1 MB of memory. The tunes are then small modules the GUS player
  // loads and plays; without a card they are files the kit opens but cannot play.
  bool gusCard = false;
  // With the card: the issue's own tunes instead of the small modules, for how long loads
  // take.
  bool issueTunes = false;
  // The issue the program shows (outliving the rig); none: Issue #4.
  const IssueAssets* issue = nullptr;
};

class ReaderRig {
 public:
  explicit ReaderRig(std::vector<int> tunes = {0, 1, 2});
  explicit ReaderRig(const RigSetup& setup);
  ~ReaderRig();

  ReaderRig& key(const std::string& name);  // press, hold 3 frames, release
  ReaderRig& down(const std::string& name);
  ReaderRig& up(const std::string& name);
  ReaderRig& type(const std::string& keys);  // each character a key
  // Key names separated by colons ("left:down:enter"), each pressed, then `framesEach`
  // frames for its handler.
  ReaderRig& keys(const std::string& names, int framesEach = 70);
  ReaderRig& wait(int frames);
  ReaderRig& check(std::function<void()> step);
  // From this step on, `each` runs on every frame (before that frame's steps) until
  // `unwatch`; for checks that must hold on every frame, not only at a few.
  ReaderRig& watch(std::function<void()> each);
  ReaderRig& unwatch();
  // Runs the program until it ends or `maxFrames` pass after the last step.
  pc::RunEnded run(int maxFrames = 20000);

  pc::Machine& machine() const { return rig_.machine(); }
  Tarvendel& program() { return *program_; }
  GusPlayer& gus() { return *gus_; }
  pc::Gf1Card* card() const { return rig_.card(); }
  // Records the function number (AH) of every DOS call from now on, in order.
  void recordDosCalls();
  const std::vector<uint8_t>& dosCalls() const { return dosCalls_; }
  const std::vector<pc::Regs>& dosCallRegisters() const { return dosCallRegisters_; }
  const IssueAssets& assets() const { return *issue_; }
  const std::filesystem::path& directory() const { return rig_.directory(); }
  bool everInGraphics() const { return everInGraphics_; }
  uint64_t frames() const { return frames_; }

  // What plane `p` holds at frame-buffer offset `offset`.
  uint8_t planeByte(int p, uint32_t offset) const;
  // The colour number of pixel (x, y) in the 640 x 480 mode: bit n from plane n.
  int colourAt(int x, int y) const;
  // DAC registers 0 to 15, red, green and blue each.
  std::vector<uint8_t> dac48() const;
  // The text on screen, cell by cell, compared with a page (with the highlight, if any).
  bool pageShown(std::span<const uint8_t> page, int highlightedItem = -1) const;
  // Whether a control-panel rectangle shows the given image (four planes, plane 3 first).
  bool rectangleShows(std::span<const uint8_t> image, int width, int lines, uint32_t offset) const;
  bool rectangleShowsFrame(int width, int lines, uint32_t offset) const;
  std::string textRow(int row) const;  // text mode: the characters of a row

  // The issue's pages as the reader should show them.
  std::span<const uint8_t> menuPage(int n) const;
  std::vector<uint8_t> article(int item) const;  // its pages, decoded
  static std::span<const uint8_t> pageOf(const std::vector<uint8_t>& article, int page);
  // The character a page-counter digit shows at `offset` ('1' to ':'), or 0.
  uint8_t counterDigit(uint32_t offset) const;

 private:
  struct Step {
    enum Kind { Press, Release, Wait, Check } kind;
    std::string name;
    int frames = 0;
    std::function<void()> action;
  };
  void onFrame();

  MachineRig rig_;
  const IssueAssets* issue_;
  std::unique_ptr<GusPlayer> gus_;
  std::unique_ptr<kit::SoundKit> kit_;
  std::unique_ptr<Tarvendel> program_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int waiting_ = 0;
  uint64_t frames_ = 0;
  int framesAfterLastStep_ = 0;
  int maxFrames_ = 0;
  bool everInGraphics_ = false;
  std::function<void()> watcher_;
  std::vector<uint8_t> dosCalls_;
  std::vector<pc::Regs> dosCallRegisters_;  // as each call was made
  pc::FarPtr dosEntry_{};
};

}  // namespace tarv::testing
