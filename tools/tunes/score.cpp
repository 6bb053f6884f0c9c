/*
 * Turns short text and chord lists into pattern cells, then hands the finished score to a module
 * builder that yields the file's bytes. The part writers reach cells through Score::at, which adds
 * patterns on demand, and a later write to a cell replaces an earlier one. So notes go in first,
 * and effect, echo and copyPattern follow once the rows they work on are complete. Malformed text
 * mostly ends in an exception, with the cells written before it left in place.
 */
#include "tools/tunes/score.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tunes {
namespace {

int hexValue(std::string_view digits) { return std::stoi(std::string(digits), nullptr, 16); }

// Parses one lane token into a cell; returns false for "." (nothing).
bool laneCell(std::string_view token, int instrument, int glide, Cell& cell) {
  if (token == ".") return false;
  cell = Cell{};
  // Effect C with parameter 0 sets the volume to zero, so the note is cut without a new one being
  // struck.
  if (token == "^") {
    cell.effect = 0xC;
    return true;
  }
  // The effect is split off first, so "C-2@g/A04" gives head "C-2@g", effect 0xA and parameter
  // 0x04.
  std::size_t slash = token.find('/');
  std::string_view head = token.substr(0, slash);
  if (slash != std::string_view::npos) {
    std::string_view fx = token.substr(slash + 1);
    if (fx.size() != 3) throw std::invalid_argument("effect needs three hex digits");
    cell.effect = hexValue(fx.substr(0, 1));
    cell.param = hexValue(fx.substr(1));
  }
  // A token such as "/A04" carries an effect alone and leaves the note and instrument at their
  // defaults.
  if (head.empty()) return true;
  std::size_t atSign = head.find('@');
  cell.note = modwriter::parseNote(head.substr(0, atSign));
  cell.instrument = instrument;
  if (atSign != std::string_view::npos) {
    std::string_view ins = head.substr(atSign + 1);
    if (ins == "g" && glide == 0) throw std::invalid_argument("lane has no glide instrument");
    // ".." writes instrument 0, so the cell names none; other text is read as hex, so "@0A" is
    // instrument 10.
    cell.instrument = ins == ".." ? 0 : ins == "g" ? glide : hexValue(ins);
  }
  return true;
}

int noteOf(std::string_view name) { return modwriter::parseNote(name); }

}  // namespace

// Grows the list up to the pattern asked for, filling any gap with empty patterns. Cells lie row
// by row, so `channels` must be set before the first call and stay unchanged: both the size and
// the index depend on it.
Cell& Score::at(int pattern, int row, int channel) {
  if (pattern < 0 || row < 0 || row >= kRows || channel < 0 || channel >= channels) {
    throw std::out_of_range("score place");
  }
  if (patterns.size() <= std::size_t(pattern)) {
    patterns.resize(pattern + 1, std::vector<Cell>(std::size_t(kRows * channels)));
  }
  return patterns[pattern][row * channels + channel];
}

Cell hit(int note, int instrument, int fx, int param) {
  Cell c;
  c.note = note;
  c.instrument = instrument;
  c.effect = fx;
  c.param = param;
  return c;
}

// Writes one token every `step` rows. A "." moves on without touching its cell, so lanes can be
// layered, while any other token replaces the whole cell, its effect included. "|" takes up no
// row.
void lane(Score& score, int pattern, int channel, int instrument, std::string_view text, int step,
          int start, int glide) {
  int row = start;
  for (std::string_view token : modwriter::splitWords(text)) {
    if (token == "|") continue;
    Cell cell;
    if (laneCell(token, instrument, glide, cell)) score.at(pattern, row, channel) = cell;
    row += step;
  }
  if (row > kRows) throw std::out_of_range("lane longer than a pattern");
}

void drums(Score& score, int pattern, int channel, const Kit& kit, std::string_view text,
           int start) {
  std::string rows;
  for (char c : text) {
    if (c != ' ' && c != '|') rows += c;
  }
  // One bar written from the top is played four times; with another start, or another length, the
  // text is placed once as it stands.
  if (rows.size() == 16 && start == 0) rows = rows + rows + rows + rows;
  if (start + rows.size() > std::size_t(kRows)) throw std::out_of_range("drums too long");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == '.') continue;
    auto found = kit.find(rows[i]);
    if (found == kit.end()) throw std::invalid_argument("drum not in kit");
    score.at(pattern, start + int(i), channel) = found->second;
  }
}

// Keeps the cell's note and instrument, so it must come after the call that places the note, which
// would overwrite the effect.
void effect(Score& score, int pattern, int row, int channel, int number, int param) {
  Cell& cell = score.at(pattern, row, channel);
  cell.effect = number;
  cell.param = param;
}

void copyPattern(Score& score, int from, int to) {
  // Growing comes first because resizing the list while holding a reference to the source pattern
  // would leave that reference dangling.
  score.at(to, 0, 0);  // grows the list
  score.patterns[to] = score.patterns.at(from);
}

Chord chord(std::string_view root, std::initializer_list<std::string_view> tones) {
  Chord c{std::string(root), {}};
  for (std::string_view t : tones) c.tones.push_back(noteOf(t));
  return c;
}

void bassLine(Score& score, int pattern, int channel, int instrument,
              const std::vector<Chord>& bars, std::string_view rhythm) {
  if (rhythm.size() != 16) throw std::invalid_argument("bass rhythm is 16 rows");
  for (std::size_t bar = 0; bar < bars.size() && bar < 4; ++bar) {
    const int root = noteOf(bars[bar].root);
    // The third is the chord tone 3 or 4 semitones above the root's pitch class.
    int third = root + 4;
    // Tones may lie below the root, so the remainder is brought back to 0 .. 11. With root 9 (A-1)
    // and tone 0 (C-1), -9 becomes 3 and the third is minor, note 12. Without such a tone it stays
    // major.
    for (int tone : bars[bar].tones) {
      if (((tone - root) % 12 + 12) % 12 == 3) third = root + 3;
    }
    for (int i = 0; i < 16; ++i) {
      const int row = int(bar) * 16 + i;
      Cell cell;
      int note = modwriter::kNoNote;
      switch (rhythm[i]) {
        case 'R':
          note = root;
          break;
        case 'O':
          note = root + 12;
          break;
        case 'F':
          note = root + 7;
          break;
        case 'T':
          note = third;
          break;
        case '^':
          cell.effect = 0xC;
          break;
        case '.':
          continue;
        default:
          throw std::invalid_argument("bass rhythm character");
      }
      // Notes above 35 (B-3) drop by octaves: root 31 with 'O' gives 43, which comes back to 31. A
      // '^' has no note and skips this, but its cell is still written below.
      if (note != modwriter::kNoNote) {
        while (note > 35) note -= 12;
        cell.note = note;
        cell.instrument = instrument;
      }
      score.at(pattern, row, channel) = cell;
    }
  }
}

void arpLine(Score& score, int pattern, int channel, int instrument, const std::vector<Chord>& bars,
             std::string_view figure, int param) {
  if (figure.size() != 16) throw std::invalid_argument("arp figure is 16 rows");
  for (std::size_t bar = 0; bar < bars.size() && bar < 4; ++bar) {
    const std::vector<int>& tones = bars[bar].tones;
    for (int i = 0; i < 16; ++i) {
      if (figure[i] == '.') continue;
      const int pick = figure[i] - '0';
      // Digits past the last tone go on an octave higher: in a chord of three tones, '4' is the
      // second tone plus 12. The chord needs at least one tone, since its size is the divisor.
      int note = tones[pick % tones.size()] + 12 * (pick / int(tones.size()));
      while (note > 35) note -= 12;
      Cell& cell = score.at(pattern, int(bar) * 16 + i, channel);
      cell = Cell{};
      cell.note = note;
      cell.instrument = instrument;
      // The effect number stays 0, which with a nonzero parameter is the arpeggio effect.
      cell.param = param;
    }
  }
}

// Strikes each bar's chord on its first row, one channel for each entry of `picks`. A pick past
// the last tone wraps round in the same octave, unlike a digit in arpLine.
void padChords(Score& score, int pattern, int firstChannel, int instrument,
               const std::vector<Chord>& bars, const std::vector<int>& picks, int fx, int fxParam) {
  for (std::size_t bar = 0; bar < bars.size() && bar < 4; ++bar) {
    for (std::size_t v = 0; v < picks.size(); ++v) {
      const std::vector<int>& tones = bars[bar].tones;
      Cell& cell = score.at(pattern, int(bar) * 16, firstChannel + int(v));
      cell = Cell{};
      cell.note = tones[std::size_t(picks[v]) % tones.size()];
      cell.instrument = instrument;
      cell.effect = fx;
      cell.param = fxParam;
    }
  }
}

void echo(Score& score, int pattern, int from, int to, int delay,
          const std::map<int, int>& instruments) {
  // Going upwards reads each row before it could be overwritten, even if both channels are the
  // same. With a delay of 3, row 60 lands on row 63; later rows have no echo, and the first three
  // rows of `to` are left alone. Empty cells are copied too, clearing what was there.
  for (int row = kRows - 1 - delay; row >= 0; --row) {
    Cell cell = score.at(pattern, row, from);
    if (auto found = instruments.find(cell.instrument); found != instruments.end()) {
      cell.instrument = found->second;
    }
    // Song-wide effects stay with the original; the echo repeats notes and voice effects.
    if (cell.effect == 0xB || cell.effect == 0xD || cell.effect == 0xF ||
        (cell.effect == 0xE && (cell.param >> 4) == 6)) {
      // Both fields are cleared, because effect 0 with a parameter left over would sound as an
      // arpeggio.
      cell.effect = 0;
      cell.param = 0;
    }
    score.at(pattern, row + delay, to) = cell;
  }
}

std::vector<uint8_t> writeMod(const Score& score, std::string_view signature,
                              std::string_view title,
                              const std::vector<modwriter::ModSample>& samples) {
  modwriter::ModBuilder mod(signature, score.channels);
  // The cell loop below indexes by the score's channel count, so the builder must agree on it.
  if (mod.channels() != score.channels) throw std::invalid_argument("signature and channels");
  mod.title(title);
  // Instruments count from 1, so samples[0] becomes the one that cells call 1.
  for (std::size_t i = 0; i < samples.size(); ++i) mod.sample(int(i) + 1, samples[i]);
  mod.order(score.order);
  for (int p = 0; p < score.patternCount(); ++p) {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < score.channels; ++c)
        mod.cell(p, r, c, score.patterns[p][r * score.channels + c]);
    }
  }
  return mod.bytes();
}

std::vector<uint8_t> writeMtm(const Score& score, std::string_view title,
                              const std::vector<modwriter::MtmSample>& samples,
                              const std::array<uint8_t, 32>& pans,
                              const std::vector<std::string>& comment) {
  modwriter::MtmBuilder mtm(score.channels);
  mtm.title(title);
  for (std::size_t i = 0; i < samples.size(); ++i) mtm.sample(int(i) + 1, samples[i]);
  mtm.order(score.order);
  mtm.pan(pans);
  mtm.comment(comment);
  for (int p = 0; p < score.patternCount(); ++p) {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < score.channels; ++c)
        mtm.cell(p, r, c, score.patterns[p][r * score.channels + c]);
    }
  }
  return mtm.bytes();
}

// Looks only at patterns named in the order, and the set gives each effect once, sorted. Extended
// effects are told apart by their high digit, so E with parameter 0x93 is listed as "E9".
std::vector<std::string> effectsUsed(const Score& score) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::set<std::string> used;
  for (int p : score.order) {
    for (const Cell& c : score.patterns.at(p)) {
      if (c.effect == 0 && c.param == 0) continue;
      if (c.effect == 0xE) {
        used.insert(std::string("E") + kHex[c.param >> 4]);
      } else if (c.effect == 0xF) {
        // Effect F shares one number between two meanings: 0x1F still sets the speed, 0x20 already
        // the tempo.
        used.insert(c.param < 32 ? "Fspeed" : "Ftempo");
      } else {
        used.insert(std::string(1, kHex[c.effect]));
      }
    }
  }
  return {used.begin(), used.end()};
}

}  // namespace tunes
