#include "tools/modwriter/modwriter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace modwriter {
namespace {

constexpr std::array<std::string_view, 12> kNoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};

struct KnownSignature {
  std::string_view text;
  int channels;
};
constexpr std::array<KnownSignature, 7> kSignatures = {
    {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8}, {"FLT8", 8}, {"16CH", 16}}};

[[noreturn]] void fail(std::string_view what, std::string_view text) {
  throw std::invalid_argument(std::string(what) + ": \"" + std::string(text) + "\"");
}

bool isBlank(std::string_view field) {
  return std::all_of(field.begin(), field.end(), [](char c) { return c == '.' || c == '-'; });
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int parseHex(std::string_view field, std::string_view whole) {
  int value = 0;
  for (char c : field) {
    int digit = hexDigit(c);
    if (digit < 0) fail("bad hex digit in cell", whole);
    value = value * 16 + digit;
  }
  return value;
}

void put16be(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

void put16le(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32le(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putText(std::vector<uint8_t>& out, std::size_t at, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size && i < text.size(); ++i) out[at + i] = uint8_t(text[i]);
}

void applyPokes(std::vector<uint8_t>& out, const std::map<std::size_t, uint8_t>& pokes) {
  for (const auto& [offset, value] : pokes) {
    if (offset >= out.size()) out.resize(offset + 1, 0);
    out[offset] = value;
  }
}

void checkPlace(int pattern, int row, int channel, int channels) {
  if (pattern < 0 || pattern > 255 || row < 0 || row >= kRows || channel < 0 ||
      channel >= channels) {
    throw std::out_of_range("cell place out of range");
  }
}

}  // namespace

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

int parseNote(std::string_view name) {
  if (name.size() != 3) fail("bad note", name);
  if (isBlank(name)) return kNoNote;
  std::string head{static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))), name[1]};
  auto found = std::find(kNoteNames.begin(), kNoteNames.end(), head);
  int octave = name[2] - '0';
  if (found == kNoteNames.end() || octave < 1 || octave > 3) fail("bad note", name);
  return (octave - 1) * 12 + static_cast<int>(found - kNoteNames.begin());
}

std::string noteName(int note) {
  if (note == kNoNote) return "---";
  if (note < 0 || note >= 36) throw std::out_of_range("note out of range");
  return std::string(kNoteNames[note % 12]) + char('1' + note / 12);
}

Cell parseCell(std::string_view text) {
  std::vector<std::string_view> fields = splitWords(text);
  if (fields.empty() || fields.size() > 3) fail("cell needs NOTE [INS [EFFECT]]", text);
  Cell cell;
  cell.note = parseNote(fields[0]);
  if (fields.size() >= 2) {
    if (fields[1].size() != 2) fail("instrument needs two hex digits", text);
    if (!isBlank(fields[1])) cell.instrument = parseHex(fields[1], text);
  }
  if (fields.size() == 3) {
    if (fields[2].size() != 3) fail("effect needs three hex digits", text);
    if (!isBlank(fields[2])) {
      cell.effect = parseHex(fields[2].substr(0, 1), text);
      cell.param = parseHex(fields[2].substr(1), text);
    }
  }
  return cell;
}

std::string formatCell(const Cell& cell) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = noteName(cell.note) + ' ';
  if (cell.instrument == 0) {
    text += "..";
  } else {
    text += kHex[(cell.instrument >> 4) & 15];
    text += kHex[cell.instrument & 15];
  }
  text += ' ';
  if (cell.effect == 0 && cell.param == 0) {
    text += "...";
  } else {
    text += kHex[cell.effect & 15];
    text += kHex[(cell.param >> 4) & 15];
    text += kHex[cell.param & 15];
  }
  return text;
}

uint16_t modPeriod(const Cell& cell) {
  if (cell.rawPeriod) return *cell.rawPeriod & 0x0FFF;
  if (cell.note == kNoNote) return 0;
  return kPeriods.at(cell.note);
}

uint8_t mtmNoteNumber(const Cell& cell) {
  if (cell.rawNoteNumber) return *cell.rawNoteNumber & 0x3F;
  if (cell.note == kNoNote) return 0;
  if (cell.note < 0 || cell.note >= 36) throw std::out_of_range("note out of range");
  return static_cast<uint8_t>(kFirstMtmNote + cell.note);
}

// ---------------------------------------------------------------------------------------------
// MOD

ModBuilder::ModBuilder(std::string_view signature, int channels)
    : signature_(signature), channels_(channels) {
  if (!signature_.empty() && signature_.size() != 4) fail("signature needs 4 bytes", signature);
  for (const KnownSignature& known : kSignatures) {
    if (known.text == signature_) channels_ = known.channels;
  }
  if (signature_.empty()) channels_ = 4;
  if (channels_ < 1 || channels_ > 32) throw std::out_of_range("channel count");
}

void ModBuilder::sample(int number, ModSample sample) {
  if (number < 1 || number > sampleSlots()) throw std::out_of_range("sample number");
  samples_[number] = std::move(sample);
}

void ModBuilder::order(const std::vector<int>& patterns) {
  if (patterns.size() > 128) throw std::out_of_range("order list longer than 128");
  orders_.fill(0);
  for (std::size_t i = 0; i < patterns.size(); ++i) orders_[i] = uint8_t(patterns[i]);
  songLength_ = static_cast<uint8_t>(patterns.size());
}

ModBuilder::Pattern& ModBuilder::patternAt(int pattern) {
  if (patterns_.size() <= std::size_t(pattern)) {
    patterns_.resize(pattern + 1, Pattern(std::size_t(kRows * channels_)));
  }
  return patterns_[pattern];
}

void ModBuilder::cell(int pattern, int row, int channel, std::string_view text) {
  cell(pattern, row, channel, parseCell(text));
}

void ModBuilder::cell(int pattern, int row, int channel, const Cell& value) {
  checkPlace(pattern, row, channel, channels_);
  patternAt(pattern)[row * channels_ + channel] = value;
}

const Cell& ModBuilder::cellAt(int pattern, int row, int channel) const {
  static const Cell kEmpty{};
  checkPlace(pattern, row, channel, channels_);
  if (std::size_t(pattern) >= patterns_.size()) return kEmpty;
  return patterns_[pattern][row * channels_ + channel];
}

std::size_t ModBuilder::headerSize() const {
  return orderOffset() + 128 + (signature_.empty() ? 0 : 4);
}

int ModBuilder::writtenPatternCount() const {
  if (patternCount_) return *patternCount_;
  int highest = *std::max_element(orders_.begin(), orders_.end());
  return std::max<int>(highest + 1, static_cast<int>(patterns_.size()));
}

std::vector<uint8_t> ModBuilder::bytes() const {
  const int patterns = writtenPatternCount();
  std::vector<uint8_t> out(headerSize() + std::size_t(patterns) * kRows * channels_ * 4, 0);
  putText(out, 0, title_, 20);

  for (int number = 1; number <= sampleSlots(); ++number) {
    auto found = samples_.find(number);
    if (found == samples_.end()) continue;
    const ModSample& s = found->second;
    const std::size_t at = sampleHeaderOffset(number);
    putText(out, at, s.name, 22);
    const uint32_t words = uint32_t((s.data.size() + 1) / 2);
    put16be(out, at + 22, s.rawLengthWords.value_or(uint16_t(words)));
    out[at + 24] = s.rawFinetuneByte.value_or(uint8_t(s.finetune & 0x0F));
    out[at + 25] = s.rawVolumeByte.value_or(uint8_t(s.volume));
    put16be(out, at + 26, s.rawLoopStartWords.value_or(uint16_t(s.loopStart / 2)));
    const uint16_t loopWords = s.loopLength == 0 ? 1 : uint16_t(s.loopLength / 2);
    put16be(out, at + 28, s.rawLoopLengthWords.value_or(loopWords));
  }
  out[songLengthOffset()] = songLength_;
  out[songLengthOffset() + 1] = restart_;
  std::copy(orders_.begin(), orders_.end(), out.begin() + orderOffset());
  if (!signature_.empty()) putText(out, orderOffset() + 128, signature_, 4);

  // Pattern cells: period in the low 12 bits of the first word, the instrument's high
  // nibble above it, its low nibble above the effect in the third byte.
  std::size_t at = headerSize();
  for (int p = 0; p < patterns; ++p) {
    for (int i = 0; i < kRows * channels_; ++i, at += 4) {
      if (std::size_t(p) >= patterns_.size()) continue;
      const Cell& c = patterns_[p][i];
      const uint16_t period = modPeriod(c);
      out[at] = uint8_t((c.instrument & 0xF0) | (period >> 8));
      out[at + 1] = uint8_t(period);
      out[at + 2] = uint8_t(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F));
      out[at + 3] = uint8_t(c.param);
    }
  }

  for (int number = 1; number <= sampleSlots(); ++number) {
    auto found = samples_.find(number);
    if (found == samples_.end()) continue;
    const std::vector<int8_t>& data = found->second.data;
    for (int8_t b : data) out.push_back(uint8_t(b));
    if (data.size() % 2) out.push_back(0);
  }
  applyPokes(out, pokes_);
  return out;
}

// ---------------------------------------------------------------------------------------------
// MTM

MtmBuilder::MtmBuilder(int channels) : channels_(channels) {
  if (channels_ < 1 || channels_ > 32) throw std::out_of_range("channel count");
  for (int k = 0; k < 32; ++k) pans_[k] = (k % 4 == 0 || k % 4 == 3) ? 3 : 12;
}

void MtmBuilder::sample(int number, MtmSample sample) {
  if (number < 1 || number > 255) throw std::out_of_range("sample number");
  samples_[number] = std::move(sample);
}

void MtmBuilder::order(const std::vector<int>& patterns) {
  if (patterns.empty() || patterns.size() > 128) throw std::out_of_range("order list size");
  orders_.fill(0);
  for (std::size_t i = 0; i < patterns.size(); ++i) orders_[i] = uint8_t(patterns[i]);
  lastOrderValue_ = static_cast<uint8_t>(patterns.size() - 1);
}

void MtmBuilder::comment(const std::vector<std::string>& lines) { comment_ = lines; }

void MtmBuilder::cell(int pattern, int row, int channel, std::string_view text) {
  cell(pattern, row, channel, parseCell(text));
}

void MtmBuilder::cell(int pattern, int row, int channel, const Cell& value) {
  checkPlace(pattern, row, channel, channels_);
  Grid& grid = grids_[pattern];
  if (grid.empty()) grid.resize(std::size_t(kRows) * 32);
  grid[row * 32 + channel] = value;
}

const Cell& MtmBuilder::cellAt(int pattern, int row, int channel) const {
  static const Cell kEmpty{};
  checkPlace(pattern, row, channel, channels_);
  auto found = grids_.find(pattern);
  if (found == grids_.end()) return kEmpty;
  return found->second[row * 32 + channel];
}

int MtmBuilder::addTrack(const Track& track) {
  auto found = std::find(tracks_.begin(), tracks_.end(), track);
  if (found != tracks_.end()) return static_cast<int>(found - tracks_.begin()) + 1;
  tracks_.push_back(track);
  return static_cast<int>(tracks_.size());
}

void MtmBuilder::sequence(int pattern, const std::vector<uint16_t>& tracks) {
  if (pattern < 0 || pattern > 255 || tracks.size() > 32) throw std::out_of_range("sequence");
  std::array<uint16_t, 32> entry{};
  std::copy(tracks.begin(), tracks.end(), entry.begin());
  sequences_[pattern] = entry;
}

MtmBuilder::Assembled MtmBuilder::assemble() const {
  Assembled result{tracks_, {}};
  auto store = [&result](const Track& track) {
    auto found = std::find(result.tracks.begin(), result.tracks.end(), track);
    if (found != result.tracks.end()) return uint16_t(found - result.tracks.begin() + 1);
    result.tracks.push_back(track);
    return uint16_t(result.tracks.size());
  };
  int last = -1;
  if (!sequences_.empty()) last = std::max(last, sequences_.rbegin()->first);
  if (!grids_.empty()) last = std::max(last, grids_.rbegin()->first);
  last = std::max<int>(last, *std::max_element(orders_.begin(), orders_.end()));
  result.sequences.resize(std::size_t(last + 1));
  for (int p = 0; p <= last; ++p) {
    if (auto explicitEntry = sequences_.find(p); explicitEntry != sequences_.end()) {
      result.sequences[p] = explicitEntry->second;
      continue;
    }
    auto grid = grids_.find(p);
    // A pattern with neither form still gives its channels stored (empty) tracks, so that
    // every pattern names the same channels.
    for (int k = 0; k < channels_; ++k) {
      Track track{};
      if (grid != grids_.end()) {
        for (int r = 0; r < kRows; ++r) track[r] = grid->second[r * 32 + k];
      }
      result.sequences[p][k] = store(track);
    }
  }
  return result;
}

std::vector<uint8_t> MtmBuilder::commentBytes() const {
  std::vector<uint8_t> out;
  for (const std::string& line : comment_) {
    std::size_t start = out.size();
    out.resize(start + 40, 0);
    for (std::size_t i = 0; i < 39 && i < line.size(); ++i) out[start + i] = uint8_t(line[i]);
  }
  return out;
}

MtmBuilder::Layout MtmBuilder::layout() const {
  Assembled assembled = assemble();
  Layout l;
  l.samples = samples_.empty() ? 0 : samples_.rbegin()->first;
  l.tracks = static_cast<int>(assembled.tracks.size());
  l.patterns = static_cast<int>(assembled.sequences.size());
  l.orderOffset = 66 + 37 * std::size_t(l.samples);
  l.trackOffset = l.orderOffset + 128;
  l.sequenceOffset = l.trackOffset + 192 * std::size_t(l.tracks);
  l.commentOffset = l.sequenceOffset + 64 * std::size_t(l.patterns);
  l.sampleDataOffset = l.commentOffset + commentBytes().size();
  return l;
}

std::vector<uint8_t> MtmBuilder::bytes() const {
  const Assembled assembled = assemble();
  const Layout l = layout();
  const std::vector<uint8_t> commentText = commentBytes();
  std::vector<uint8_t> out(l.sampleDataOffset, 0);

  out[0] = 'M';
  out[1] = 'T';
  out[2] = 'M';
  out[3] = version_;
  putText(out, 4, title_, 20);
  put16le(out, 24, trackCount_.value_or(uint16_t(l.tracks)));
  out[26] = lastPattern_.value_or(uint8_t(l.patterns - 1));
  out[27] = lastOrder_.value_or(lastOrderValue_);
  put16le(out, 28, commentLength_.value_or(uint16_t(commentText.size())));
  out[30] = sampleCount_.value_or(uint8_t(l.samples));
  out[31] = attribute_;
  out[32] = rowsPerTrack_;
  out[33] = channelsByte_.value_or(uint8_t(channels_));
  std::copy(pans_.begin(), pans_.end(), out.begin() + 34);

  for (int number = 1; number <= l.samples; ++number) {
    auto found = samples_.find(number);
    if (found == samples_.end()) continue;
    const MtmSample& s = found->second;
    const std::size_t at = 66 + 37 * std::size_t(number - 1);
    putText(out, at, s.name, 22);
    put32le(out, at + 22, s.rawLength.value_or(uint32_t(s.data.size())));
    put32le(out, at + 26, s.loopStart);
    put32le(out, at + 30, s.loopEnd);
    out[at + 34] = uint8_t(s.finetune);
    out[at + 35] = s.rawVolumeByte.value_or(uint8_t(s.volume));
    out[at + 36] = s.rawAttributeByte.value_or(s.sixteenBit ? 1 : 0);
  }
  std::copy(orders_.begin(), orders_.end(), out.begin() + l.orderOffset);

  // Track cells are stored in the reader's 3-byte cell form: note and instrument's two
  // high bits, instrument's four low bits and effect, parameter.
  std::size_t at = l.trackOffset;
  for (const Track& track : assembled.tracks) {
    for (const Cell& c : track) {
      const uint8_t note = mtmNoteNumber(c);
      out[at++] = uint8_t((note << 2) | ((c.instrument >> 4) & 0x03));
      out[at++] = uint8_t(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F));
      out[at++] = uint8_t(c.param);
    }
  }
  at = l.sequenceOffset;
  for (const auto& entry : assembled.sequences) {
    for (uint16_t track : entry) {
      put16le(out, at, track);
      at += 2;
    }
  }
  std::copy(commentText.begin(), commentText.end(), out.begin() + l.commentOffset);
  for (int number = 1; number <= l.samples; ++number) {
    auto found = samples_.find(number);
    if (found == samples_.end()) continue;
    out.insert(out.end(), found->second.data.begin(), found->second.data.end());
  }
  applyPokes(out, pokes_);
  return out;
}

}  // namespace modwriter
