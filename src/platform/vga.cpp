/*
 * Models the two display modes, 640 x 480 with 16 colours (12h) and 80 x 25 text (3), on virtual
 * time. Frames are counted from the last mode set, and the retrace bit is computed from the clock
 * when the status port is read. Port and window writes change live registers and planes, with the
 * range of visible bytes that changed noted. Once a frame, an event compares that live state with
 * the snapshot last shown and gathers the pixel rows that differ. Pixels are drawn from the
 * snapshot, never from live memory, and only when the picture is asked for.
 */
#include "platform/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/romfont.h"

namespace pc {

namespace {
// Dot clocks and frame geometry of the two modes.
struct Timing {
  int64_t clockHz;
  int64_t clocksPerLine;
  int64_t lines;
  // A frame begins with its sync lines, then the back porch, then the picture; retraceLength() and
  // blankLength() both measure from frameStart().
  int64_t syncLines;
  int64_t blankLinesAfterSync;  // back porch
};
// 800 x 525 clocks at 25.175 MHz last about 16.68 ms (59.94 frames a second); the text mode's 900
// x 449 at 28.322 MHz last about 14.27 ms (70.09).
constexpr Timing kGraphicsTiming{25'175'000, 800, 525, 2, 33};
constexpr Timing kTextTiming{28'322'000, 900, 449, 2, 35};

Time linesToPicos(const Timing& t, int64_t lines) {
  return Time(__int128(lines) * t.clocksPerLine * kPicosPerSecond / t.clockHz);
}

// The 64 colours of the EGA, which the BIOS loads into the first DAC registers:
// bits 0-2 blue, green, red at two thirds, bits 3-5 the same at one third.
void loadEgaColours(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  for (int i = 0; i < 64; ++i) {
    // The DAC takes 6-bit levels, so 42 and 21 are two thirds and one third of 63, and both bits
    // together give 63. Entry 14h has bits 2 and 4 set: red 42, green 21, blue 0, the EGA's brown.
    const int b = ((i & 1) ? 42 : 0) + ((i & 8) ? 21 : 0);
    const int g = ((i & 2) ? 42 : 0) + ((i & 16) ? 21 : 0);
    const int r = ((i & 4) ? 42 : 0) + ((i & 32) ? 21 : 0);
    dac[i * 3] = uint8_t(r);
    dac[i * 3 + 1] = uint8_t(g);
    dac[i * 3 + 2] = uint8_t(b);
  }
}

uint32_t rgbOf(const std::array<uint8_t, 768>& dac, int index, Vga::PixelOrder order) {
  // Stretches 6-bit levels over the full byte: 21 gives 85, 42 gives 170 and 63 gives 255.
  auto scale = [](uint8_t v) { return uint32_t((v & 0x3F) * 255 / 63); };
  const uint32_t r = scale(dac[index * 3]);
  const uint32_t g = scale(dac[index * 3 + 1]);
  const uint32_t b = scale(dac[index * 3 + 2]);
  // Rgba puts red in the lowest byte and a full alpha in the highest; the other order has blue
  // lowest and leaves the top byte zero.
  if (order == Vga::PixelOrder::Rgba) return 0xFF000000u | (b << 16) | (g << 8) | r;
  return (r << 16) | (g << 8) | b;
}
}  // namespace

Vga::Vga(Machine& machine, Planes planes) : machine_(machine), planes_(std::move(planes)) {
  // The planes need their full 64 KB before setMode(), which clears each by its current size.
  for (auto& p : planes_) p.resize(65536);
  setMode(3);  // clears them
}

const Timing& timingOf(uint8_t mode) { return mode == 0x12 ? kGraphicsTiming : kTextTiming; }

Time Vga::framePeriod() const {
  const Timing& t = timingOf(mode_);
  return linesToPicos(t, t.lines);
}
Time Vga::retraceLength() const {
  const Timing& t = timingOf(mode_);
  return linesToPicos(t, t.syncLines);
}
Time Vga::blankLength() const {
  const Timing& t = timingOf(mode_);
  return linesToPicos(t, t.syncLines + t.blankLinesAfterSync);
}

Time Vga::frameStart(uint64_t frame) const {
  // The start < end test rejects an empty cache, whose frame number could otherwise match frame 0.
  if (frame == lastFrame_.frame && lastFrame_.start < lastFrame_.end) return lastFrame_.start;
  const Timing& t = timingOf(mode_);
  // Multiplies by the frame number before dividing, so rounding stays under a picosecond however
  // long the run. The product needs 128 bits: at 4.2e17 a frame in mode 12h, 64 signed bits would
  // overflow at frame 22.
  return epoch_ + Time(__int128(frame) * t.lines * t.clocksPerLine * kPicosPerSecond / t.clockHz);
}

uint64_t Vga::frameAt(Time time) const {
  if (time < epoch_) return 0;
  // Most calls (a poll of the status register, the frame's end) fall in the frame found last.
  if (time >= lastFrame_.start && time < lastFrame_.end) return lastFrame_.frame;
  // The frame's end is the next frame's start, so cached ranges are half-open and meet without a
  // gap. The cache holds for one epoch and mode only; setMode() empties it.
  const uint64_t frame = findFrame(time);
  lastFrame_ = {frame, frameStart(frame), frameStart(frame + 1)};
  return frame;
}

uint64_t Vga::findFrame(Time time) const {
  const Timing& t = timingOf(mode_);
  // Both this division and frameStart() round down, so the estimate can be one frame short. In
  // mode 12h frame 1 starts at 16,683,217,477 ps, which converts back to 419,999 clocks of the
  // 420,000 in a frame and gives 0; the first loop below raises it to 1.
  const __int128 clocks = __int128(time - epoch_) * t.clockHz / kPicosPerSecond;
  uint64_t frame = uint64_t(clocks / (t.lines * t.clocksPerLine));
  // Guard the rounding of the division at exact frame boundaries.
  while (frameStart(frame + 1) <= time) ++frame;
  while (frame > 0 && frameStart(frame) > time) --frame;
  return frame;
}

bool Vga::inRetrace(Time t) const {
  if (t < epoch_) return false;
  const Time start = frameStart(frameAt(t));
  // The end is exclusive, so the bit is already clear at start + retraceLength(), the very moment
  // in8() skips ahead to.
  return t >= start && t < start + retraceLength();
}

void Vga::setMode(uint8_t mode, bool keepMemory) {
  // Any mode but 12h becomes text mode 3, so the rest of the code has just two cases to tell
  // apart.
  mode_ = (mode == 0x12) ? 0x12 : 3;
  if (!keepMemory) {
    for (auto& p : planes_) std::memset(p.data(), 0, p.size());
    if (mode_ == 3) {
      // 4000 bytes are 80 x 25 cells of character and attribute: blanks in light grey on black.
      for (uint32_t i = 0; i < 4000; i += 2) {
        machine_.ram()[kTextBuffer + i] = ' ';
        machine_.ram()[kTextBuffer + i + 1] = 0x07;
      }
    }
  }
  // Registers and colours are reset even when the memory is kept.
  sequencer_.fill(0);
  sequencer_[kMapMaskRegister] = 0x0F;
  graphics_.fill(0);
  graphics_[8] = 0xFF;
  crtc_.fill(0);
  crtc_[kCursorStartRegister] = 0x0D;  // underline cursor on scan lines 13 and 14
  crtc_[kCursorEndRegister] = 0x0E;
  // Maps the 16 pixel values to DAC entries. Colour 6 goes to 14h for brown, and 8 to 15 go to 38h
  // to 3Fh, where loadEgaColours() adds a third to each component.
  static constexpr uint8_t kDefaultMap[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  std::copy(std::begin(kDefaultMap), std::end(kDefaultMap), attribute_.begin());
  attribute_[0x10] = mode_ == 3 ? 0x0C : 0x01;  // text mode: blink and line graphics on
  attribute_[0x11] = 0;
  attribute_[0x12] = 0x0F;
  attribute_[0x13] = mode_ == 3 ? 0x08 : 0;
  attribute_[0x14] = 0;
  loadEgaColours(dac_);
  dacWritePhase_ = dacReadPhase_ = 0;
  attributeFlipFlop_ = false;
  // Frame 0 starts now. The cached frame belongs to the old epoch and timing, so it must go before
  // scheduleFrameEnd() asks for frame times.
  epoch_ = machine_.now();
  lastFrame_ = {};
  modeSet_ = true;  // memory and registers changed without the writes being seen
  scheduleFrameEnd();
}

void Vga::setDac(int index, uint8_t r, uint8_t g, uint8_t b) {
  // Keeps six bits of each level, as a write through the data port does; index must be 0 to 255.
  dac_[index * 3] = r & 0x3F;
  dac_[index * 3 + 1] = g & 0x3F;
  dac_[index * 3 + 2] = b & 0x3F;
}

void Vga::setCursor(int row, int column) {
  // The location registers hold one cell number: row 24, column 79 is 1999, stored as 07h and CFh,
  // and cursorRow() and cursorColumn() divide it back by 80.
  const int position = row * 80 + column;
  crtc_[kCursorLocationHigh] = uint8_t(position >> 8);
  crtc_[kCursorLocationLow] = uint8_t(position);
}
int Vga::cursorRow() const {
  return ((crtc_[kCursorLocationHigh] << 8) | crtc_[kCursorLocationLow]) / 80;
}
int Vga::cursorColumn() const {
  return ((crtc_[kCursorLocationHigh] << 8) | crtc_[kCursorLocationLow]) % 80;
}

uint8_t Vga::in8(uint16_t port) {
  switch (port) {
    case kInputStatus: {
      // Reading the status makes the next write to 3C0h an index, which is how programs bring that
      // port to a known state.
      attributeFlipFlop_ = false;
      bool bit = inRetrace(machine_.now());
      // A read that follows the previous one with nothing in between but its own bus
      // cycle repeats it; the real loop would go on reading the same bit until it changes.
      if (bit == lastRetraceBit_ && machine_.now() == lastStatusRead_ + Machine::kPortCycle) {
        // Spinning on an unchanged bit: move on to its next change.
        const uint64_t frame = frameAt(machine_.now());
        const Time start = frameStart(frame);
        // In retrace the next change is its end; outside it, the start of the next frame, or of
        // this one if the clock is still before it.
        const Time edge = bit ? start + retraceLength()
                              : (machine_.now() < start ? start : frameStart(frame + 1));
        machine_.waitUntil(edge < epoch_ ? epoch_ : edge);
        // The wait moved the clock, so the bit is worked out again; the polling loop sees the
        // change on this read.
        bit = inRetrace(machine_.now());
      }
      lastRetraceBit_ = bit;
      lastStatusRead_ = machine_.now();
      return uint8_t(bit ? kRetraceBit | 0x01 : 0x00);  // bit 0: not displaying
    }
    case kSequencerIndex:
      return sequencerIndex_;
    case kSequencerData:
      // The index register keeps whatever was written, and the data access folds it into range,
      // here and for the graphics and CRTC registers: graphics index 9 reaches register 0.
      return sequencer_[sequencerIndex_ & 7];
    case kGraphicsIndex:
      return graphicsIndex_;
    case kGraphicsData:
      return graphics_[graphicsIndex_ % 9];
    case kCrtcIndex:
      return crtcIndex_;
    case kCrtcData:
      return crtc_[crtcIndex_ % 25];
    case kDacWriteIndex:
      return dacWriteIndex_;
    case kDacData: {
      // Three reads give red, green and blue, then the index moves on, so a program can read a run
      // of colours after setting the index once.
      const uint8_t v = dac_[dacReadIndex_ * 3 + dacReadPhase_];
      if (++dacReadPhase_ == 3) {
        dacReadPhase_ = 0;
        ++dacReadIndex_;
      }
      return v;
    }
    case kAttributeRead:
      return attribute_[attributeIndex_ % 21];
    default:
      return 0xFF;
  }
}

void Vga::out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kAttributeWrite:
      if (!attributeFlipFlop_) {
        // Only the low five bits select a register, so 20h selects register 0. Data for an index
        // of 21 or more is dropped, but the turn still passes back to the index.
        attributeIndex_ = value & 0x1F;
      } else if (attributeIndex_ < 21) {
        attribute_[attributeIndex_] = value;
      }
      attributeFlipFlop_ = !attributeFlipFlop_;
      break;
    case kSequencerIndex:
      sequencerIndex_ = value;
      break;
    case kSequencerData:
      sequencer_[sequencerIndex_ & 7] = value;
      break;
    case kGraphicsIndex:
      graphicsIndex_ = value;
      break;
    case kGraphicsData:
      graphics_[graphicsIndex_ % 9] = value;
      break;
    case kCrtcIndex:
      crtcIndex_ = value;
      break;
    case kCrtcData:
      crtc_[crtcIndex_ % 25] = value;
      break;
    case kDacReadIndex:
      dacReadIndex_ = value;
      dacReadPhase_ = 0;
      break;
    case kDacWriteIndex:
      dacWriteIndex_ = value;
      dacWritePhase_ = 0;
      break;
    case kDacData:
      dac_[dacWriteIndex_ * 3 + dacWritePhase_] = value & 0x3F;
      if (++dacWritePhase_ == 3) {
        dacWritePhase_ = 0;
        ++dacWriteIndex_;  // wraps from 255 to 0 as the DAC does
      }
      break;
    default:
      break;
  }
}

uint8_t Vga::readWindow(uint32_t offset) const {
  // Graphics register 4 picks the one plane that reads see, whatever the map mask; offsets wrap at
  // 64 KB.
  return planes_[graphics_[4] & 3][offset & 0xFFFF];
}

void Vga::writeWindow(uint32_t offset, uint8_t value) {
  // Write mode 0 with no set/reset, rotation or bit mask, as the mode set leaves it.
  const uint8_t mask = mapMask();
  offset &= 0xFFFF;
  bool changed = false;
  for (int p = 0; p < 4; ++p) {
    if (mask & (1 << p)) {
      uint8_t& byte = planes_[p][offset];
      // Compared before the store, so that rewriting the same value leaves the frame unmarked.
      changed |= byte != value;
      byte = value;
    }
  }
  if (changed && offset < kPlaneBytes) {
    // One range serves all four planes: writes at 100 and 5000 mark 100 to 5001. It may be too
    // wide, never too narrow, as the snapshot compares the bytes again.
    writtenFirst_ = std::min(writtenFirst_, offset);
    writtenEnd_ = std::max(writtenEnd_, offset + 1);
    writtenPlanes_ |= mask;
  }
}

namespace {
// Where two byte ranges of `n` bytes differ first and last, eight bytes at a time: none
// when first == n.
struct Difference {
  size_t first, end;
};
// Skips equal words from the front, then equal bytes, and does the same from the back. With n = 20
// and differences at 9 and 17 it returns {9, 18}. The backward byte loop needs no bound, because
// the byte at first is known to differ.
Difference differenceOf(const uint8_t* a, const uint8_t* b, size_t n) {
  auto words = [a, b](size_t at) {
    uint64_t x, y;
    // memcpy reads the words at any alignment.
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    return x != y;
  };
  size_t first = 0;
  while (first + 8 <= n && !words(first)) first += 8;
  while (first < n && a[first] == b[first]) ++first;
  if (first == n) return {n, n};
  size_t end = n;
  while (end >= first + 8 && !words(end - 8)) end -= 8;
  while (a[end - 1] == b[end - 1]) --end;
  return {first, end};
}
}  // namespace

void Vga::writeWindowBlock(uint32_t offset, std::span<const uint8_t> bytes) {
  const uint8_t mask = mapMask();
  // Only the visible part counts as written, as for single bytes.
  const size_t visible =
      offset < kPlaneBytes ? std::min<size_t>(bytes.size(), kPlaneBytes - offset) : 0;
  for (int p = 0; p < 4; ++p) {
    if (!(mask & (1 << p))) continue;
    // The offset is not wrapped here as in writeWindow(): the block must end within the plane's 64
    // KB.
    uint8_t* at = planes_[p].data() + offset;
    // The comparison has to come before the copy, which would erase the difference. Bytes past the
    // visible part are copied but not marked.
    const Difference d = differenceOf(at, bytes.data(), visible);
    if (d.first < d.end) {
      writtenFirst_ = std::min(writtenFirst_, offset + uint32_t(d.first));
      writtenEnd_ = std::max(writtenEnd_, offset + uint32_t(d.end));
      writtenPlanes_ |= uint8_t(1 << p);
    }
    std::memcpy(at, bytes.data(), bytes.size());
  }
}

void Vga::scheduleFrameEnd() {
  // The event falls where a frame's blanking ends, so changes made during retrace appear in the
  // picture that follows. Right after a mode set frame 0's blanking still lies ahead; otherwise
  // the next frame is taken.
  const uint64_t next = machine_.now() < epoch_ + blankLength() ? 0 : frameAt(machine_.now()) + 1;
  Time at = frameStart(next) + blankLength();
  if (at <= machine_.now()) at = frameStart(next + 1) + blankLength();
  frameEnd_.at(at, [this] {
    // Taken before the count goes up, because takeSnapshot() reads a count of 0 as the first
    // frame, which needs a full copy.
    takeSnapshot();
    ++framesShown_;
    // The next frame is scheduled first: the listener may end the run by unwinding.
    scheduleFrameEnd();
    if (frameListener_) frameListener_();
  });
}

namespace {
// Text mode blinks characters every 32 frames and the cursor every 16.
bool blinkPhase(uint64_t frame) { return (frame / 16) % 2 == 0; }
bool cursorPhase(uint64_t frame) { return (frame / 8) % 2 == 0; }
}  // namespace

void Vga::Rows::add(Rows other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  // The result spans both ranges and the rows between them: {0, 16} and {384, 400} make {0, 400}.
  top = std::min(top, other.top);
  bottom = std::max(bottom, other.bottom);
}

void Vga::copyEverything(uint64_t frame) {
  shown_.mode = mode_;
  if (graphics()) {
    for (int p = 0; p < 4; ++p) {
      shown_.planes[p].assign(planes_[p].begin(), planes_[p].begin() + kPlaneBytes);
    }
    // The buffer of the mode not shown is emptied; render() draws no pixels from an empty one.
    shown_.text.clear();
  } else {
    const uint8_t* text = machine_.ram() + kTextBuffer;
    shown_.text.assign(text, text + 4000);
    for (auto& p : shown_.planes) p.clear();
  }
  shown_.dac = dac_;
  shown_.attribute = attribute_;
  shown_.cursorRow = cursorRow();
  shown_.cursorColumn = cursorColumn();
  shown_.cursorVisible = (crtc_[kCursorStartRegister] & kCursorOff) == 0;
  shown_.frame = frame;
}

Vga::Rows Vga::takeGraphicsSnapshot() {
  Rows changed;
  if (writtenFirst_ < writtenEnd_) {
    // Bytes written back to what they were change nothing.
    const uint32_t first = writtenFirst_, end = writtenEnd_;
    for (int p = 0; p < 4; ++p) {
      if (!(writtenPlanes_ & (1 << p))) continue;  // a plane not written is as it was shown
      uint8_t* shown = shown_.planes[p].data();
      const uint8_t* live = planes_[p].data();
      if (std::memcmp(shown + first, live + first, end - first) != 0) {
        std::memcpy(shown + first, live + first, end - first);
        // A plane line is 80 bytes, and the bottom row is exclusive: bytes 165 to 250 give rows 2
        // to 4.
        changed.add({int(first / 80), int((end - 1) / 80) + 1});
      }
    }
    // First above end marks the range empty and lets the next write's min and max set both ends.
    writtenFirst_ = kPlaneBytes;
    writtenEnd_ = 0;
    writtenPlanes_ = 0;
  }
  return changed;
}

Vga::Rows Vga::takeTextSnapshot(uint64_t frame) {
  Rows cells;  // in character rows
  const uint8_t* text = machine_.ram() + kTextBuffer;
  // Text lies in the machine's RAM, not in the planes, so no written range covers it and the whole
  // page is compared. Once a difference is known, both row loops below are sure to stop.
  if (std::memcmp(shown_.text.data(), text, 4000) != 0) {
    int first = 0, last = 24;
    while (std::memcmp(&shown_.text[size_t(first) * 160], text + first * 160, 160) == 0) ++first;
    while (std::memcmp(&shown_.text[size_t(last) * 160], text + last * 160, 160) == 0) --last;
    cells.add({first, last + 1});
    std::memcpy(shown_.text.data(), text, 4000);
  }
  const bool blinkEnabled = (attribute_[0x10] & 0x08) != 0;
  // A row with blinking characters needs drawing only when the phase differs from the last
  // snapshot's, so this must run before shown_.frame moves on.
  if (blinkEnabled && blinkPhase(frame) != blinkPhase(shown_.frame)) {
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        if (shown_.text[size_t(row * 80 + col) * 2 + 1] & 0x80) {
          cells.add({row, row + 1});
          break;
        }
      }
    }
  }
  const bool visible = (crtc_[kCursorStartRegister] & kCursorOff) == 0;
  const bool cursorMoved = shown_.cursorRow != cursorRow() ||
                           shown_.cursorColumn != cursorColumn() || shown_.cursorVisible != visible;
  if (cursorMoved || (visible && cursorPhase(frame) != cursorPhase(shown_.frame))) {
    // The cursor sits in its cell's lowest lines; the row it left is drawn again too.
    cells.add({shown_.cursorRow, shown_.cursorRow + 1});
    cells.add({cursorRow(), cursorRow() + 1});
  }
  // Updated only now, since the row the cursor left had to be read from the old values.
  shown_.cursorRow = cursorRow();
  shown_.cursorColumn = cursorColumn();
  shown_.cursorVisible = visible;
  shown_.frame = frame;
  if (cells.empty()) return cells;
  // The location registers can name a cell below row 24, hence the clamp. Character rows become
  // pixel rows: {3, 4} gives {48, 64}.
  return {std::clamp(cells.top, 0, 25) * 16, std::clamp(cells.bottom, 0, 25) * 16};
}

void Vga::takeSnapshot() {
  // Only what was written since the previous frame is compared and copied: a picture that
  // stands still (a program waiting for a key) costs next to nothing.
  const uint64_t frame = frameAt(machine_.now());
  const Rows all{0, height()};
  Rows changed;
  if (framesShown_ == 0 || modeSet_ || shown_.mode != mode_) {
    // A mode set may have changed memory without marking it, so the written range can't be relied
    // on: everything is copied and the range starts empty.
    modeSet_ = false;
    copyEverything(frame);
    writtenFirst_ = kPlaneBytes;
    writtenEnd_ = 0;
    writtenPlanes_ = 0;
    changed = all;
  } else {
    changed = graphics() ? takeGraphicsSnapshot() : takeTextSnapshot(frame);
    shown_.frame = frame;
    // A colour changes every pixel that shows it.
    if (shown_.dac != dac_ || shown_.attribute != attribute_) {
      shown_.dac = dac_;
      shown_.attribute = attribute_;
      changed = all;
    }
  }
  if (changed.empty()) return;
  ++shownVersion_;
  // Two separate tallies, as shownPicture() and takeChangedRows() each clear their own and may be
  // called at different rates.
  pictureStale_.add(changed);
  changedRows_.add(changed);
}

void Vga::setPixelOrder(PixelOrder order) {
  if (order == pixelOrder_) return;
  pixelOrder_ = order;
  // Drawn whole, and named changed, at the next look.
  picture_ = {};
  pictureStale_ = {0, height()};
  changedRows_ = {0, height()};
}

const Vga::Picture& Vga::shownPicture() {
  if (!pictureStale_.empty()) {
    // Changes from several frames gather until this call, so frames nobody looks at are never
    // drawn. The reference is to the one picture kept here, which later calls draw over.
    render(shown_, pictureStale_, picture_);
    pictureStale_ = {};
  }
  return picture_;
}

Vga::Rows Vga::takeChangedRows() {
  const Rows rows = changedRows_;
  changedRows_ = {};
  return rows;
}

void Vga::render(const Snapshot& s, Rows rows, Picture& out) const {
  const int width = s.mode == 0x12 ? 640 : 720;
  const int height = s.mode == 0x12 ? 480 : 400;
  // A picture of another size, or a new one, has no earlier rows to keep, so the requested range
  // widens to all of it.
  if (out.width != width || out.height != height) {
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * size_t(height), 0);
    rows = {0, height};
  }
  rows = {std::max(rows.top, 0), std::min(rows.bottom, height)};
  std::array<uint32_t, 16> colour;
  // Each pixel value goes through the attribute palette to a DAC entry; doing it once for 16
  // colours spares the lookup per pixel.
  for (int i = 0; i < 16; ++i) colour[i] = rgbOf(s.dac, s.attribute[i] & 0x3F, pixelOrder_);
  if (s.mode == 0x12) {
    if (s.planes[0].empty()) return;
    for (uint32_t offset = uint32_t(rows.top) * 80; offset < uint32_t(rows.bottom) * 80; ++offset) {
      const uint8_t b0 = s.planes[0][offset], b1 = s.planes[1][offset], b2 = s.planes[2][offset],
                    b3 = s.planes[3][offset];
      uint32_t* px = &out.pixels[offset * 8];
      for (int bit = 0; bit < 8; ++bit) {
        const int shift = 7 - bit;
        const int index = ((b0 >> shift) & 1) | (((b1 >> shift) & 1) << 1) |
                          (((b2 >> shift) & 1) << 2) | (((b3 >> shift) & 1) << 3);
        px[bit] = colour[index];
      }
    }
    return;
  }
  // Text: 80 x 25 cells of 9 x 16 pixels.
  if (s.text.empty()) return;
  const std::span<const uint8_t> font = romFont();
  const bool blinkEnabled = (s.attribute[0x10] & 0x08) != 0;
  const bool blinkOn = blinkPhase(s.frame);
  const bool cursorOn = cursorPhase(s.frame);
  // Rounds outward to whole character rows: pixel rows 20 to 40 draw character rows 1 and 2.
  for (int row = rows.top / 16; row < (rows.bottom + 15) / 16; ++row) {
    for (int col = 0; col < 80; ++col) {
      const uint8_t ch = s.text[size_t(row * 80 + col) * 2];
      const uint8_t attr = s.text[size_t(row * 80 + col) * 2 + 1];
      int fg = attr & 0x0F;
      // With blinking on, attribute bit 7 means blink and leaves eight backgrounds; with it off,
      // the bit belongs to the background. 9Eh is yellow blinking on colour 1, or steady on colour
      // 9.
      int bg = blinkEnabled ? (attr >> 4) & 7 : attr >> 4;
      const bool hidden = blinkEnabled && (attr & 0x80) && !blinkOn;
      for (int line = 0; line < 16; ++line) {
        // A blinked-out character loses its glyph bits, and so its ninth column, but a cursor in
        // its cell is still drawn.
        uint8_t bits = hidden ? 0 : font[ch * 16 + line];
        const bool cursorLine = s.cursorVisible && cursorOn && row == s.cursorRow &&
                                col == s.cursorColumn && line >= 13 && line <= 14;
        uint32_t* px = &out.pixels[size_t(row * 16 + line) * 720 + size_t(col) * 9];
        for (int x = 0; x < 8; ++x) px[x] = colour[(cursorLine || (bits & (0x80 >> x))) ? fg : bg];
        // The ninth column repeats the eighth for the line-drawing characters.
        const bool ninth = (ch >= 0xC0 && ch <= 0xDF) && (bits & 1);
        px[8] = colour[(cursorLine || ninth) ? fg : bg];
      }
    }
  }
}

}  // namespace pc
