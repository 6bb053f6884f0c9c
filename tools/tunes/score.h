// A small score notation for composing modules as code. A `Score` is a list of 64-row
// patterns of `channels` cells and an order list; lanes write one channel of one pattern
// from a short text, and the score is then written as a MOD or an MTM.
//
// Lane text (`lane`): tokens separated by spaces, each token `step` rows long.
//   .            nothing
//   C-2  A#1     a note, struck with the lane's instrument
//   C-2@07       a note struck with instrument 07 (hex); "@.." strikes no instrument, so a
//                looped sample sounds on and only its pitch changes (tone portamento)
//   C-2@g        a note struck with the lane's glide instrument. Our player takes a tone
//                portamento's start afresh only after an instrument change, so a slide's
//                first note strikes the glide copy of the lead ("D-3@g . E-3@../304"), and
//                the next plain note, struck with the lead again, ends the slide.
//   C-2/A04      a note with an effect (three hex digits after the slash)
//   /A04         an effect without note or instrument
//   ^            cut: set volume 0 (C00)
//   |            ignored; marks bar lines for the reader of the score
// Drum text (`drums`): one character a row, looked up in a `Kit`; '.' is nothing and
// spaces and '|' are ignored. A text of 16 rows is repeated over the pattern.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modwriter/modwriter.h"

namespace tunes {

using modwriter::Cell;
using modwriter::kRows;

struct Score {
  explicit Score(int channelCount) : channels(channelCount) {}

  int channels;
  std::vector<std::vector<Cell>> patterns;  // kRows * channels cells each, row after row
  std::vector<int> order;

  Cell& at(int pattern, int row, int channel);
  int patternCount() const { return static_cast<int>(patterns.size()); }
};

using Kit = std::map<char, Cell>;

// A struck note with an optional effect.
Cell hit(int note, int instrument, int fx = 0, int param = 0);

// Writes a lane (see above) into rows start, start + step, ... of one channel.
void lane(Score& score, int pattern, int channel, int instrument, std::string_view text,
          int step = 1, int start = 0, int glide = 0);
void drums(Score& score, int pattern, int channel, const Kit& kit, std::string_view text,
           int start = 0);
// Sets an effect on a cell, keeping its note and instrument.
void effect(Score& score, int pattern, int row, int channel, int number, int param);
void copyPattern(Score& score, int from, int to);

// Chord-driven helpers. `bars` names one chord root or chord a bar (16 rows).
// Bass: rhythm of 16 characters a bar: 'R' root, 'O' root an octave up, 'F' the fifth,
// 'T' the minor or major third as the chord asks, '^' cut, '.' nothing.
struct Chord {
  std::string root;        // bass root, a note name such as "A-1"
  std::vector<int> tones;  // chord tones as notes (0 = C-1 .. 35 = B-3), low to high
};
Chord chord(std::string_view root, std::initializer_list<std::string_view> tones);
void bassLine(Score& score, int pattern, int channel, int instrument,
              const std::vector<Chord>& bars, std::string_view rhythm);
// Arpeggio over the chord tones: each character a row, a digit picks a chord tone (0 the
// lowest; digits past the top wrap an octave up), '.' nothing.
void arpLine(Score& score, int pattern, int channel, int instrument, const std::vector<Chord>& bars,
             std::string_view figure, int param = 0);
// Held chords: chord tone picks[v] of each bar's chord on channel firstChannel + v, struck
// at the bar's first row with `fx` as its effect (0 for none).
void padChords(Score& score, int pattern, int firstChannel, int instrument,
               const std::vector<Chord>& bars, const std::vector<int>& picks, int fx = 0,
               int fxParam = 0);
// Copies channel `from` to channel `to` `delay` rows later, instruments renumbered by
// `instruments` (others kept), rows pushed past the pattern's end dropped.
void echo(Score& score, int pattern, int from, int to, int delay,
          const std::map<int, int>& instruments);

std::vector<uint8_t> writeMod(const Score& score, std::string_view signature,
                              std::string_view title,
                              const std::vector<modwriter::ModSample>& samples);
std::vector<uint8_t> writeMtm(const Score& score, std::string_view title,
                              const std::vector<modwriter::MtmSample>& samples,
                              const std::array<uint8_t, 32>& pans,
                              const std::vector<std::string>& comment);

// The set of effects a score uses: "0".."F" for main effects (0 only with a parameter),
// "E1".."EF" for extended ones, "Fspeed" and "Ftempo" for effect F below and from 32.
std::vector<std::string> effectsUsed(const Score& score);

}  // namespace tunes
