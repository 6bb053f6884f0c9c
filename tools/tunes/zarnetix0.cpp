// zarnetix.000: four-channel synth-pop in A minor, 125 BPM.
// Channels: 0 kick and snare (left), 1 bass (right), 2 hats or plucked arpeggio (right),
// 3 lead (left). Lead slides strike their first note with the glide copy of the lead, so the
// instrument change starts every slide afresh from the note before it.
#include "tools/tunes/band.h"
#include "tools/tunes/tunes.h"

namespace tunes {
namespace {

constexpr double kHeadroom = 1.0;  // see `scaledVolume`
// Both the sample volumes and the kit's open-hat volume go through this, so changing kHeadroom
// rescales them together.
constexpr int level(int volume) { return scaledVolume(volume, kHeadroom); }

// kLead and kGlide share one waveform and volume, so switching between them is not heard as a new
// voice. Edit both entries together.
std::vector<modwriter::ModSample> samples() {
  using namespace modwriter::synth;
  // The drums are rendered for the playback rate of one fixed note. Striking a sample at another
  // note changes its pitch and length, which is how the single tom sample serves both toms of the
  // kit.
  const double drumRate = rateOfNote(kDrumNote);
  const double hatRate = rateOfNote(kHatNote);
  return modSamples(
      {
          {kKick, kick(drumRate), level(64), "kick"},
          {kSnare, snare(drumRate), level(54), "snare"},
          {kClap, clap(drumRate), level(46), "clap"},
          {kHat, hihat(hatRate), level(40), "hihat"},
          {kOpenHat, openHat(hatRate), level(36), "open hat"},
          {kCrash, crash(hatRate), level(38), "crash"},
          {kTom, tom(drumRate), level(50), "tom"},
          {kBass, bass(128), level(58), "bass"},
          {kLead, lead(32), level(42), "lead"},
          {kGlide, lead(32), level(42), "lead (glide)"},
          {kPluck, pluck(32), level(38), "pluck"},
      },
      {"Tarvendel zarnetix.000", "Licence: see the", "project's LICENSE, MIT"});
}

// Built on the first call and shared by reference afterwards. The open hat's 0x24 is 36, the same
// volume its sample entry has.
const Kit& kit() {
  static const Kit tuned = drumKit({.highTom = 19,  // G-2
                                    .lowTom = 14,   // D-2
                                    .ghostOffset = 0x04,
                                    .openHatVolume = level(0x24)});
  return tuned;
}

// Four chords of 16 rows fill the 64-row pattern. The tones are inverted where needed so that no
// voice moves more than four semitones between bars: C major is spelled G-2 C-3 E-3.
const std::vector<Chord>& verse() {
  static const std::vector<Chord> bars = {
      chord("A-1", {"A-2", "C-3", "E-3"}),
      chord("F-1", {"F-2", "A-2", "C-3"}),
      chord("C-2", {"G-2", "C-3", "E-3"}),
      chord("G-1", {"G-2", "B-2", "D-3"}),
  };
  return bars;
}

// Ends on E major, whose G#2 leads into the A minor chord that opens the verse after either
// bridge.
const std::vector<Chord>& bridge() {
  static const std::vector<Chord> bars = {
      chord("D-2", {"A-2", "D-3", "F-3"}),
      chord("A-1", {"A-2", "C-3", "E-3"}),
      chord("F-1", {"A-2", "C-3", "F-3"}),
      chord("E-1", {"G#2", "B-2", "E-3"}),
  };
  return bars;
}

constexpr int kDrums = 0, kBassCh = 1, kHats = 2, kLeadCh = 3;

constexpr std::string_view kBeat =
    "k...s...k.k.s... k...s...k.k.s... k...s...k.k.s... k...s...k.k.sgs.";
constexpr std::string_view kHatsMain = "h.h.u.h.h.h.u.ho";
constexpr std::string_view kBassMain = "R..RO.R.R..RO.RO";

void mainGroove(Score& s, int p) {
  drums(s, p, kDrums, kit(), kBeat);
  drums(s, p, kHats, kit(), kHatsMain);
  // Has to come after the main hats, so that 'x' replaces their 'h' on row 0. A single character
  // is not repeated as the 16-row text is.
  drums(s, p, kHats, kit(), "x", 0);
  bassLine(s, p, kBassCh, kBass, verse(), kBassMain);
}

void intro(Score& s, int p) {
  drums(s, p, kDrums, kit(), "k...k...k...k... k...k...k...k... k...k...k...k... k...k...k.k.s.ss");
  drums(s, p, kHats, kit(), "x.h.h.h.h.h.h.hu ..h...h...h...hu ..h...h...h...hu h.h.u.h.h.h.u.hh");
  bassLine(s, p, kBassCh, kBass, verse(), "R.......R...R...");
  arpLine(s, p, kLeadCh, kPluck, verse(), "0.1.2.1.0.1.2.1.");
  // A cell holds one effect, so tempo and speed share row 0 by sitting on different channels.
  // effect() keeps the notes already written there.
  effect(s, p, 0, kBassCh, 0xF, 0x7D);  // 125 BPM
  effect(s, p, 0, kHats, 0xF, 0x06);    // six ticks a row
}

void verseOne(Score& s, int p) {
  mainGroove(s, p);
  // This pattern is also played after bridgeOne, which leaves the tempo at 122.
  effect(s, p, 0, kBassCh, 0xF, 0x7D);
  lane(s, p, kLeadCh, kLead,
       "A-2 . C-3 . E-3 . D-3 C-3 | A-2 . . . F-2 . G-2 A-2 | "
       "G-2 . E-2 . G-2 . C-3 . | B-2 . . . D-3 . /A02 /A02",
       2, 0, kGlide);
}

// Sets no tempo, so it keeps the one before it: 125 after verseOne, 122 after bridgeTwo.
void verseTwo(Score& s, int p) {
  mainGroove(s, p);
  // The first slide strikes D-3 on row 8 and bends it on row 12. On the standard Amiga period
  // table that is 190 to 170, and 304 moves 4 units on five of the row's six ticks, so it lands on
  // E-3 within the row.
  lane(s, p, kLeadCh, kLead,
       "E-3 . . . D-3@g . E-3@../304 . | C-3 . A-2 . . . F-2 . | "
       "E-2 . G-2 . C-3 . E-3 . | D-3@g . . . G-3@../303 . /502 /502",
       2, 0, kGlide);
}

void verseThree(Score& s, int p) {
  mainGroove(s, p);
  // 0x80 is 128 BPM. It lasts through fill, which changes only the speed.
  effect(s, p, 0, kBassCh, 0xF, 0x80);  // a little faster for the second half
  lane(s, p, kLeadCh, kLead,
       "A-3 . G-3 . E-3 . C-3 . | F-3 . E-3 . C-3 . A-2/203 /203 | "
       "G-2 . C-3 . E-3 . G-3 . | B-3 . . . A-3 . G-3/101 /101",
       2, 0, kGlide);
  // Runs after mainGroove so that row 60 gets G-1 in place of the bass line's octave note.
  lane(s, p, kBassCh, kBass, "G-1/204 /204 /204 /204", 1, 60);  // bass dives into the fill
}

void bridgeOne(Score& s, int p) {
  drums(s, p, kDrums, kit(), "k.......k....... k.......k....... k.......k....... k...k...s.s.gsgs");
  bassLine(s, p, kBassCh, kBass, bridge(), "R.......O...R...");
  arpLine(s, p, kHats, kPluck, bridge(), "0121012101210121");
  effect(s, p, 0, kBassCh, 0xF, 0x7A);
  lane(s, p, kLeadCh, kLead,
       "F-3/037 /037 /037 /037 E-3 . D-3 . | C-3 . . /E12 E-3 . . . | "
       "A-3/047 /047 /047 /047 G-3 . F-3 . | E-3 . . . /E22 . /A04 /A04",
       2, 0, kGlide);
}

void bridgeTwo(Score& s, int p) {
  drums(s, p, kDrums, kit(), "k...s...k.k.s.g. k...s...k.k.s.g. k...s...k.k.s.g. k...s.s.tTtTs.ss");
  bassLine(s, p, kBassCh, kBass, bridge(), "R..RO.R.R..RO.RO");
  // Four groups of three rows and one of four make up the 16, so the figure shifts against the
  // beat and realigns at each bar.
  arpLine(s, p, kHats, kPluck, bridge(), "0120120120120121");
  effect(s, p, 0, kBassCh, 0xF, 0x7A);
  lane(s, p, kLeadCh, kLead,
       "D-3 . F-3 . A-3 . F-3 . | E-3 . . . C-3 . A-2 . | "
       "C-3 . F-3 . A-3 . C-3 . | B-2 . G#2 . E-2/E23 . . .",
       2, 0, kGlide);
}

// Thirty-two rows: a two-bar fill whose second half repeats, a snare roll at double speed,
// and a break into the next position.
void fill(Score& s, int p) {
  drums(s, p, kDrums, kit(), "k...s...k.k.s.s. k.s.k.s. gsgsgsss", 0);
  drums(s, p, kHats, kit(), "x.h...h...h...hu ..h...h.........", 0);
  bassLine(s, p, kBassCh, kBass, {verse()[0], verse()[1]}, "R.ROR.ROR.ROR.RO");
  // ProTracker keeps the loop start per channel, so this and the jump on row 23 must stay on the
  // same channel.
  effect(s, p, 16, kBassCh, 0xE, 0x60);  // loop start
  effect(s, p, 23, kBassCh, 0xE, 0x62);  // play rows 16-23 again
  effect(s, p, 24, kHats, 0xF, 0x03);    // the roll runs at double speed
  // bridgeTwo follows and sets only the tempo, so without this it would run at three ticks a row.
  effect(s, p, 31, kHats, 0xF, 0x06);
  lane(s, p, kLeadCh, kLead, "E-3 . D-3 . C-3 . B-2 . A-2 C-3 E-3 A-3 G#3 /EB6 /EB6 /EB6", 2, 0,
       kGlide);
  // The lead text is two rows a token, so odd row 31 is free for the break. Rows 32 to 63 are not
  // played.
  effect(s, p, 31, kLeadCh, 0xD, 0x00);
}

void outro(Score& s, int p) {
  mainGroove(s, p);
  effect(s, p, 0, kBassCh, 0xF, 0x7D);
  // The last four tokens fall on rows 56, 58, 60 and 62. At six ticks a row, each A02 lowers the
  // volume by 2 on five ticks, 40 in all.
  lane(s, p, kLeadCh, kLead,
       "E-3 . . . . . . . | F-3 . . . E-3 . C-3 . | E-3 . . . G-3 . . . | "
       "D-3 . . . /A02 /A02 /A02 /A02",
       2, 0, kGlide);
  // The parameter is a position in the order list, not a pattern number. Position 1 holds pattern
  // 1 here, so the intro is not repeated.
  effect(s, p, 63, kHats, 0xB, 0x01);  // back to the first verse
}

}  // namespace

Tune zarnetix0() {
  Score s(4);
  intro(s, 0);
  verseOne(s, 1);
  verseTwo(s, 2);
  bridgeOne(s, 3);
  verseThree(s, 4);
  fill(s, 5);
  bridgeTwo(s, 6);
  outro(s, 7);
  s.order = {0, 1, 2, 3, 1, 4, 5, 6, 2, 7};
  // The signature has to agree with the channel count given to Score. The bytes are written before
  // the score is moved into the result.
  std::vector<uint8_t> bytes = writeMod(s, "M.K.", "zarnetix.000", samples());
  return {"zarnetix.000", std::move(s), std::move(bytes)};
}

}  // namespace tunes
