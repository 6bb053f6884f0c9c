// Runs the reader on a fresh virtual PC with a list of timed steps: keys to press, frames
// to wait, checks to make. Steps run at the end of vertical blanks, as a person at the
// keyboard sees the frames.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets.h"
#include "keyboard.h"
#include "kit.h"
#include "machine.h"
#include "player.h"
#include "tarvendel.h"
#include "vga.h"

namespace tarv::testing {

class ReaderRig {
 public:
  // `tunes`: which of zarnetix.000 .. .002 exist in the program's directory.
  explicit ReaderRig(std::vector<int> tunes = {0, 1, 2});
  ~ReaderRig();

  ReaderRig& key(const std::string& name);  // press, hold 3 frames, release
  ReaderRig& down(const std::string& name);
  ReaderRig& up(const std::string& name);
  ReaderRig& type(const std::string& keys);  // each character a key
  ReaderRig& wait(int frames);
  ReaderRig& check(std::function<void()> step);
  // Runs the program until it ends or `maxFrames` pass after the last step.
  pc::RunEnded run(int maxFrames = 20000);

  pc::Machine& machine() { return *machine_; }
  Tarvendel& program() { return *program_; }
  const IssueAssets& assets() const { return issueAssets(); }
  const std::filesystem::path& directory() const { return directory_; }
  bool everInGraphics() const { return everInGraphics_; }
  uint64_t frames() const { return frames_; }

  // What plane `p` holds at frame-buffer offset `offset`.
  uint8_t planeByte(int p, uint32_t offset) const;
  // The text on screen, cell by cell, compared with a page (with the highlight, if any).
  bool pageShown(std::span<const uint8_t> page, int highlightedItem = -1) const;
  // Whether a control-panel rectangle shows the given image (four planes, plane 3 first).
  bool rectangleShows(std::span<const uint8_t> image, int width, int lines, uint32_t offset) const;
  bool rectangleShowsFrame(int width, int lines, uint32_t offset) const;
  std::string textRow(int row) const;  // text mode: the characters of a row

 private:
  struct Step {
    enum Kind { Press, Release, Wait, Check } kind;
    std::string name;
    int frames = 0;
    std::function<void()> action;
  };
  void onFrame();

  std::filesystem::path directory_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<GusPlayer> gus_;
  std::unique_ptr<pc::SoundKit> kit_;
  std::unique_ptr<Tarvendel> program_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int waiting_ = 0;
  uint64_t frames_ = 0;
  int framesAfterLastStep_ = 0;
  int maxFrames_ = 0;
  bool everInGraphics_ = false;
};

}  // namespace tarv::testing
