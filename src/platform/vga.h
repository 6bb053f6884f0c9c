// The VGA adapter in the two modes the programs use: 80 x 25 colour text (mode 3) and
// 640 x 480 in 16 colours on four bit planes (mode 12h).
//
// Frame timing follows the modes' real dot clocks: mode 12h draws 800 x 525 clocks of
// 25.175 MHz (59.94 frames a second), mode 3 draws 900 x 449 clocks of 28.322 MHz (70.09 a
// second). Frame k begins with its vertical retrace pulse; the picture of frame k is what
// the adapter holds when its vertical blank ends, shortly after the pulse, so a palette
// written just after the retrace has begun is the one shown.
//
// Polling: a read of the input status register one bus cycle after the previous one (the
// program did nothing in between that takes time), which would return the same retrace bit,
// first advances the clock to the bit's next change, as the loop that goes on reading would.
// A program that spins on the bit thus costs two reads per edge and sees the edge at its
// very instant (an edge that falls within a read's own cycle is seen at that read's end, at
// most a cycle late), so waits counted in frames keep their exact lengths. A read after the clock
// has moved on further (the program did other I/O, or an interrupt handler ran) returns the
// bit as it is then.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/ports.h"

namespace pc {

class Vga : public PortDevice {
 public:
  static constexpr uint32_t kPlaneBytes = 38400;  // 80 bytes x 480 lines
  static constexpr uint32_t kTextBuffer = 0xB8000;

  using Planes = std::array<std::vector<uint8_t>, 4>;
  // `planes` may be the storage of a VGA that is gone (see takePlanes): a machine reset
  // keeps it instead of allocating anew. What it holds is cleared either way.
  explicit Vga(Machine& machine, Planes planes = {});
  // Gives up the planes' storage, for the VGA that follows this one.
  Planes takePlanes() { return std::move(planes_); }

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  // The A000h window: writes go to every plane enabled in the map mask.
  uint8_t readWindow(uint32_t offset) const;
  void writeWindow(uint32_t offset, uint8_t value);
  // The same as writing the bytes one by one from `offset` on, which with them stays below
  // the window's end (a string move into display memory).
  void writeWindowBlock(uint32_t offset, std::span<const uint8_t> bytes);

  // Mode set as the BIOS does it: registers, attribute map and DAC to the mode's defaults,
  // display memory cleared unless `keepMemory`.
  void setMode(uint8_t mode, bool keepMemory = false);
  uint8_t mode() const { return mode_; }
  bool graphics() const { return mode_ == 0x12; }
  int width() const { return graphics() ? 640 : 720; }
  int height() const { return graphics() ? 480 : 400; }

  // Timing.
  Time framePeriod() const;
  Time retraceLength() const;
  Time blankLength() const;               // from the start of the retrace to the end of the blank
  uint64_t frameAt(Time t) const;         // the frame whose retrace began last at or before t
  Time frameStart(uint64_t frame) const;  // when frame `frame`'s retrace begins
  bool inRetrace(Time t) const;
  uint64_t framesShown() const { return framesShown_; }
  // Counts the frames whose shown picture differed from the one before (for hosts that
  // present or compare only what changed).
  uint64_t shownVersion() const { return shownVersion_; }

  // Registers.
  uint8_t mapMask() const { return sequencer_[kMapMaskRegister] & 0x0F; }
  std::span<const uint8_t> plane(int p) const { return planes_[p]; }
  uint8_t dac(int index, int component) const { return dac_[index * 3 + component]; }
  uint8_t dacWriteIndex() const { return dacWriteIndex_; }
  uint8_t attribute(int index) const { return attribute_[index]; }
  void setAttribute(int index, uint8_t value) { attribute_[index] = value; }
  void setDac(int index, uint8_t r, uint8_t g, uint8_t b);
  void setCursor(int row, int column);
  int cursorRow() const;
  int cursorColumn() const;

  // The picture of the last frame whose vertical blank has ended, as 0x00RRGGBB pixels of
  // the mode's size (720 x 400 in text mode), or in the byte order a canvas takes (below).
  // Only the rows that changed are drawn again.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const Picture&) const = default;
  };
  const Picture& shownPicture();
  // How each pixel is laid out: 0x00RRGGBB, or the bytes R, G, B, 255 in memory (an
  // HTML canvas's RGBA, the word 0xFFBBGGRR on a little-endian machine) for a host that hands
  // the picture to a canvas as it stands. A change draws the whole picture again.
  enum class PixelOrder { Rgb, Rgba };
  void setPixelOrder(PixelOrder order);
  // Pixel rows [top, bottom) of the shown picture.
  struct Rows {
    int top = 0;
    int bottom = 0;
    bool empty() const { return top >= bottom; }
    void add(Rows other);
  };
  // The rows of the shown picture that changed since the previous call, for the one host
  // that presents the picture and uploads only what changed (all of it after a mode change).
  Rows takeChangedRows();
  // Called at the end of every vertical blank, after the shown picture was taken.
  void setFrameListener(std::function<void()> listener) { frameListener_ = std::move(listener); }

 private:
  // What the frame showing now was made of. Graphics keep a copy of the visible part of the
  // planes, brought up to date from the bytes written since the previous frame; text mode's
  // 4,000 bytes are compared whole, as they are written straight into memory.
  struct Snapshot {
    uint8_t mode = 3;
    std::array<std::vector<uint8_t>, 4> planes;
    std::vector<uint8_t> text;
    std::array<uint8_t, 768> dac{};
    std::array<uint8_t, 21> attribute{};
    int cursorRow = 0, cursorColumn = 0;
    bool cursorVisible = true;
    uint64_t frame = 0;
  };
  void scheduleFrameEnd();
  void takeSnapshot();
  Rows takeGraphicsSnapshot();
  Rows takeTextSnapshot(uint64_t frame);
  void copyEverything(uint64_t frame);
  void render(const Snapshot& s, Rows rows, Picture& out) const;

  Machine& machine_;
  uint8_t mode_ = 3;
  std::array<std::vector<uint8_t>, 4> planes_;
  std::array<uint8_t, 8> sequencer_{};
  uint8_t sequencerIndex_ = 0;
  std::array<uint8_t, 9> graphics_{};
  uint8_t graphicsIndex_ = 0;
  std::array<uint8_t, 25> crtc_{};
  uint8_t crtcIndex_ = 0;
  std::array<uint8_t, 21> attribute_{};
  uint8_t attributeIndex_ = 0;
  bool attributeFlipFlop_ = false;
  std::array<uint8_t, 768> dac_{};
  uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0;
  int dacWritePhase_ = 0, dacReadPhase_ = 0;
  bool lastRetraceBit_ = false;
  Time lastStatusRead_ = -1;

  uint64_t findFrame(Time t) const;

  Time epoch_ = 0;  // frame 0's retrace begins at the mode set
  // The frame frameAt() found last and its bounds [start, end), which spare most calls
  // their divisions; empty until the first call after a mode set.
  struct FrameSpan {
    uint64_t frame = 0;
    Time start = 0, end = 0;
  };
  mutable FrameSpan lastFrame_;
  uint64_t framesShown_ = 0;
  uint64_t shownVersion_ = 0;
  ScheduledEvent frameEnd_{machine_};
  Snapshot shown_;
  // Visible plane bytes written with a new value since the last snapshot, as a range.
  uint32_t writtenFirst_ = kPlaneBytes, writtenEnd_ = 0;
  uint8_t writtenPlanes_ = 0;  // the planes those writes went to
  bool modeSet_ = true;        // the next snapshot copies everything
  Picture picture_;
  PixelOrder pixelOrder_ = PixelOrder::Rgb;
  Rows pictureStale_;  // rows of picture_ behind the snapshot
  Rows changedRows_;   // rows changed since takeChangedRows() was last called
  std::function<void()> frameListener_;
};

}  // namespace pc
