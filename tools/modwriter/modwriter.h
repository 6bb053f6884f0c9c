// Module writer: builds MOD and MTM files in memory from a compact description, so that a
// test states its fixture in a few lines and the tunes are composed as code.
//
// Cells
//   A cell is one channel on one row. `parseCell` reads the tracker-like text
//   "NOTE INS EFFECT", fields separated by spaces:
//     NOTE    "C-1" .. "B-3" (names C C# D D# E F F# G G# A A# B, octaves 1 to 3), or "---"
//             or "..." for no note. C-1 is period 856 in a MOD and note number 12 in an MTM
//             (the format's own numbering, in which 24 is period 428); B-3 is period 113
//             and note number 47.
//     INS     two hex digits "01" .. "3F", or ".." / "--" for none.
//     EFFECT  three hex digits, the effect number then the parameter ("A0F", "C40", "E62"),
//             or "..." / "---" for none (effect 0, parameter 0). May be left out.
//   Examples: "C-2 01 A0F", "--- .. C40", "D#3 02", "--- .. ...".
//   Bad text throws std::invalid_argument.
//   A `Cell` can also carry a raw MOD period or a raw MTM note number, which override the
//   note, for fixtures with values no note name gives (period 855, note number 63, ...).
//
// MOD files (`ModBuilder`), all multi-byte fields big-endian:
//     ModBuilder m("M.K.");                       // or FLT4 6CHN 8CHN OCTA FLT8 16CH
//     m.title("fixture");
//     m.sample(1, {.data = wave, .volume = 64, .loopStart = 0, .loopLength = 64});
//     m.order({0, 1});                            // song length byte = 2
//     m.cell(0, 0, 0, "C-2 01 A0F");              // pattern, row, channel, cell
//     std::vector<uint8_t> bytes = m.bytes();
//   Samples are numbered 1 to 31; a number not given is an empty sample (all-zero header).
//   The restart byte is 127 unless set.
//   The channel count follows from the signature. Any other four characters ("32CH",
//   "m.k.") are written as given, with the channel count passed to the constructor (4 when
//   left out). `ModBuilder::kNoSignature` writes the old 15-sample layout: a 600-byte
//   header without signature, followed by 4-channel patterns.
//   Lengths, loop starts and loop lengths are given in bytes and written in 16-bit words;
//   odd-sized data is padded with one zero byte. Loop length 0 means no loop and is written
//   as one word, the usual mark of a one-shot sample.
//   Patterns written: 0 up to the highest pattern named by any of the 128 order entries or
//   holding a cell, unless `patternCount` says otherwise.
//   Raw access for malformed files: `songLengthByte`, `restartByte`, `orderEntry` (any of
//   the 128), `patternCount`, the `raw*` fields of `ModSample` (header words and bytes
//   exactly as written), and `poke` (any byte of the finished file, applied last). A file
//   cut short is `bytes()` resized by the test.
//
// MTM files (`MtmBuilder`), all multi-byte fields little-endian:
//     MtmBuilder t(4);                            // channels given tracks by `cell`
//     t.sample(1, {.data = unsignedWave, .volume = 48, .loopStart = 0, .loopEnd = 64});
//     t.order({0});                               // last-order byte = 0
//     t.cell(0, 0, 0, "C-2 01 ...");              // grid form, as for MOD
//     t.comment({"first line", "second line"});
//   Patterns given as a grid get, at `bytes()`, one track per channel for channels 0 to
//   channels - 1 (identical tracks stored once, an empty column as a stored empty track) and
//   track number 0 for the channels after them. Explicit form instead: `addTrack` stores a
//   track and returns its number (from 1); `sequence(p, {...})` gives pattern p's 32 track
//   numbers (missing ones 0) and takes precedence over a grid for that pattern.
//   Samples are unsigned 8-bit; with `sixteenBit` the data are 16-bit little-endian pairs and
//   the attribute byte gets bit 0. Lengths and loop points are in bytes; loop end 0 means no
//   loop. Samples are numbered from 1; the sample count is the highest number given, gaps
//   written as empty records. Pans default to 3, 12, 12, 3 repeated (channel k left when k
//   mod 4 is 0 or 3). The comment is written as lines of 40 bytes, each NUL-padded (at most
//   39 characters a line). The rows-per-track byte is 64 and the version byte 10h unless set.
//   Raw access: `versionByte`, `lastPatternByte`, `lastOrderByte`, `trackCountField`,
//   `commentLengthField`, `sampleCountByte`, `attributeByte`, `rowsPerTrackByte`,
//   `channelsByte`, `pan`, the `raw*` fields of `MtmSample`, and `poke`.
//
// The same descriptions as a text file: description.h and `tarvendel-modwrite`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modwriter {

// The 36 periods of the three octaves, C-1 (856) first.
inline constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// MTM note number of C-1 (period 856); B-3 is kFirstMtmNote + 35.
inline constexpr int kFirstMtmNote = 12;
inline constexpr int kNoNote = -1;
inline constexpr int kRows = 64;

struct Cell {
  int note = kNoNote;                    // semitone 0 (C-1) .. 35 (B-3), or kNoNote
  int instrument = 0;                    // 0 = none; MOD allows up to 255 raw, MTM 63
  int effect = 0;                        // 0 .. 15
  int param = 0;                         // 0 .. 255
  std::optional<uint16_t> rawPeriod;     // MOD: 12-bit period written instead of the note's
  std::optional<uint8_t> rawNoteNumber;  // MTM: 6-bit note number written instead

  bool operator==(const Cell&) const = default;
  bool empty() const { return *this == Cell{}; }
};

// "C-2" -> 12, "---" -> kNoNote. Throws std::invalid_argument.
int parseNote(std::string_view name);
// The inverse, "C-1" .. "B-3"; "---" for kNoNote.
std::string noteName(int note);
Cell parseCell(std::string_view text);
// The words of a line, split at spaces and tabs.
std::vector<std::string_view> splitWords(std::string_view text);
std::string formatCell(const Cell& cell);

// MOD period of a cell (0 for no note) and MTM note number (0 for no note).
uint16_t modPeriod(const Cell& cell);
uint8_t mtmNoteNumber(const Cell& cell);

struct ModSample {
  std::vector<int8_t> data;  // signed 8-bit
  int volume = 64;
  uint32_t loopStart = 0;   // bytes
  uint32_t loopLength = 0;  // bytes; 0 = no loop
  int finetune = 0;         // -8 .. 7
  std::string name;         // up to 22 characters
  // Header fields exactly as written, overriding those derived from the fields above.
  std::optional<uint16_t> rawLengthWords;
  std::optional<uint8_t> rawFinetuneByte;
  std::optional<uint8_t> rawVolumeByte;
  std::optional<uint16_t> rawLoopStartWords;
  std::optional<uint16_t> rawLoopLengthWords;
};

class ModBuilder {
 public:
  static constexpr std::string_view kNoSignature = "";

  // channels matters only for a signature that is not one of the seven known ones.
  explicit ModBuilder(std::string_view signature = "M.K.", int channels = 4);

  int channels() const { return channels_; }

  void title(std::string_view text) { title_ = text; }
  // number 1 .. 31 (1 .. 15 for the 15-sample layout).
  void sample(int number, ModSample sample);
  // Sets the order list from entry 0 on and the song length byte to its size.
  void order(const std::vector<int>& patterns);
  void cell(int pattern, int row, int channel, std::string_view text);
  void cell(int pattern, int row, int channel, const Cell& cell);
  const Cell& cellAt(int pattern, int row, int channel) const;

  void songLengthByte(uint8_t value) { songLength_ = value; }
  void restartByte(uint8_t value) { restart_ = value; }
  void orderEntry(int index, uint8_t pattern) { orders_.at(index) = pattern; }
  void patternCount(int count) { patternCount_ = count; }
  void poke(std::size_t offset, uint8_t value) { pokes_[offset] = value; }

  // Offsets of the layout written, for tests that check bytes.
  std::size_t headerSize() const;
  std::size_t sampleHeaderOffset(int number) const { return 20 + 30 * (number - 1); }
  std::size_t songLengthOffset() const { return 20 + 30 * sampleSlots(); }
  std::size_t orderOffset() const { return songLengthOffset() + 2; }
  int writtenPatternCount() const;

  std::vector<uint8_t> bytes() const;

 private:
  using Pattern = std::vector<Cell>;  // kRows * channels_, row after row
  int sampleSlots() const { return signature_.empty() ? 15 : 31; }
  Pattern& patternAt(int pattern);

  std::string signature_;
  int channels_;
  std::string title_;
  std::map<int, ModSample> samples_;
  std::array<uint8_t, 128> orders_{};
  uint8_t songLength_ = 1;
  uint8_t restart_ = 127;
  std::optional<int> patternCount_;
  std::vector<Pattern> patterns_;
  std::map<std::size_t, uint8_t> pokes_;
};

struct MtmSample {
  std::vector<uint8_t> data;  // unsigned 8-bit, or 16-bit little-endian pairs
  int volume = 64;
  uint32_t loopStart = 0;  // bytes from the sample's start
  uint32_t loopEnd = 0;    // bytes from the sample's start; 0 = no loop
  int finetune = 0;
  bool sixteenBit = false;
  std::string name;  // up to 22 characters
  std::optional<uint32_t> rawLength;
  std::optional<uint8_t> rawVolumeByte;
  std::optional<uint8_t> rawAttributeByte;
};

using Track = std::array<Cell, kRows>;

class MtmBuilder {
 public:
  // channels: how many channels a grid pattern gives tracks to (1 .. 32).
  explicit MtmBuilder(int channels = 32);

  int channels() const { return channels_; }

  void title(std::string_view text) { title_ = text; }
  void sample(int number, MtmSample sample);  // number 1 .. 255
  void order(const std::vector<int>& patterns);
  void pan(const std::array<uint8_t, 32>& positions) { pans_ = positions; }
  void comment(const std::vector<std::string>& lines);

  void cell(int pattern, int row, int channel, std::string_view text);
  void cell(int pattern, int row, int channel, const Cell& cell);
  const Cell& cellAt(int pattern, int row, int channel) const;

  int addTrack(const Track& track);
  void sequence(int pattern, const std::vector<uint16_t>& tracks);

  void versionByte(uint8_t value) { version_ = value; }
  void lastPatternByte(uint8_t value) { lastPattern_ = value; }
  void lastOrderByte(uint8_t value) { lastOrder_ = value; }
  void trackCountField(uint16_t value) { trackCount_ = value; }
  void commentLengthField(uint16_t value) { commentLength_ = value; }
  void sampleCountByte(uint8_t value) { sampleCount_ = value; }
  void attributeByte(uint8_t value) { attribute_ = value; }
  void rowsPerTrackByte(uint8_t value) { rowsPerTrack_ = value; }
  void channelsByte(uint8_t value) { channelsByte_ = value; }
  void poke(std::size_t offset, uint8_t value) { pokes_[offset] = value; }

  // The layout of the file `bytes()` gives, for tests that check bytes.
  struct Layout {
    int samples = 0;
    int tracks = 0;    // stored tracks
    int patterns = 0;  // sequence entries written (last pattern + 1)
    std::size_t orderOffset = 0;
    std::size_t trackOffset = 0;
    std::size_t sequenceOffset = 0;
    std::size_t commentOffset = 0;
    std::size_t sampleDataOffset = 0;
  };
  Layout layout() const;
  std::vector<uint8_t> bytes() const;

 private:
  using Grid = std::vector<Cell>;  // kRows * 32, row after row
  struct Assembled {
    std::vector<Track> tracks;
    std::vector<std::array<uint16_t, 32>> sequences;
  };
  Assembled assemble() const;
  std::vector<uint8_t> commentBytes() const;

  int channels_;
  std::string title_;
  std::map<int, MtmSample> samples_;
  std::array<uint8_t, 128> orders_{};
  uint8_t lastOrderValue_ = 0;
  std::array<uint8_t, 32> pans_{};
  std::vector<std::string> comment_;
  std::vector<Track> tracks_;
  std::map<int, std::array<uint16_t, 32>> sequences_;
  std::map<int, Grid> grids_;
  uint8_t version_ = 0x10;
  std::optional<uint8_t> lastPattern_;
  std::optional<uint8_t> lastOrder_;
  std::optional<uint16_t> trackCount_;
  std::optional<uint16_t> commentLength_;
  std::optional<uint8_t> sampleCount_;
  uint8_t attribute_ = 0;
  uint8_t rowsPerTrack_ = 64;
  std::optional<uint8_t> channelsByte_;
  std::map<std::size_t, uint8_t> pokes_;
};

}  // namespace modwriter
