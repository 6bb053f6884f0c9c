// zarnetix.001: eight-channel night drive in D minor, 110 BPM.
// Channels: 0 kick (left), 1 bass (right), 2 hats (right), 3 snare, clap and toms (left),
// 4 and 5 pad (left, right), 6 lead (right), 7 the lead's echo three rows late, or a bell
// arpeggio where the lead rests (left). As in every tune, a slide strikes its first note with
// the glide copy of the lead, so the instrument change starts the slide afresh.
#include "tools/tunes/band.h"
#include "tools/tunes/tunes.h"

namespace tunes {
namespace {

constexpr double kHeadroom = 1.0;  // see `scaledVolume`
constexpr int level(int volume) { return scaledVolume(volume, kHeadroom); }

// The echo voices repeat the lead's waveform at volume 18 instead of 46. They come as a plain and
// a glide pair like the lead, so that a slide copied to the echo channel also begins with an
// instrument change.
std::vector<modwriter::ModSample> samples() {
  using namespace modwriter::synth;
  const double drumRate = rateOfNote(kDrumNote);
  const double hatRate = rateOfNote(kHatNote);
  return modSamples(
      {
          {kKick, kick(drumRate), level(64), "kick"},
          {kSnare, snare(drumRate), level(52), "snare"},
          {kClap, clap(drumRate), level(46), "clap"},
          {kHat, hihat(hatRate), level(38), "hihat"},
          {kOpenHat, openHat(hatRate), level(34), "open hat"},
          {kCrash, crash(hatRate), level(36), "crash"},
          {kTom, tom(drumRate), level(50), "tom"},
          {kBass, squareBass(128), level(56), "square bass"},
          {kLead, softLead(32), level(46), "lead"},
          {kGlide, softLead(32), level(46), "lead (glide)"},
          {kEcho, softLead(32), level(18), "echo"},
          {kEchoGlide, softLead(32), level(18), "echo (glide)"},
          {kPad, pad(64), level(30), "pad"},
          {kBell, bell(32), level(34), "bell"},
      },
      {"Tarvendel zarnetix.001", "Licence: see the", "project's LICENSE, MIT"});
}

// The pad also takes channel 5, which has no constant: padChords puts each picked tone on the next
// channel up from kPadCh.
constexpr int kKickCh = 0, kBassCh = 1, kHats = 2, kSnareCh = 3, kPadCh = 4, kLeadCh = 6,
              kEchoCh = 7;

const Kit& kit() {
  static const Kit tuned = drumKit({.highTom = 21,  // A-2
                                    .lowTom = 16,   // E-2
                                    .ghostOffset = 0x03,
                                    .openHatVolume = level(0x20)});
  return tuned;
}

// The chords are voiced between C-2 and A#2 so that each voice moves two semitones at most from
// bar to bar, including the return from the last bar to the first.
const std::vector<Chord>& verse() {
  static const std::vector<Chord> bars = {
      chord("D-1", {"D-2", "F-2", "A-2"}),
      chord("A#1", {"D-2", "F-2", "A#2"}),
      chord("F-1", {"C-2", "F-2", "A-2"}),
      chord("C-2", {"C-2", "E-2", "G-2"}),
  };
  return bars;
}

// Ends on A major, whose C#2 leads to the D minor chord that opens verseOne after bridgeTwo.
const std::vector<Chord>& bridge() {
  static const std::vector<Chord> bars = {
      chord("G-1", {"D-2", "G-2", "A#2"}),
      chord("D-1", {"D-2", "F-2", "A-2"}),
      chord("A#1", {"D-2", "F-2", "A#2"}),
      chord("A-1", {"C#2", "E-2", "A-2"}),
  };
  return bars;
}

// Lays down everything but the lead and its echo. Callers add their own fills and effects
// afterwards, since a later write takes over the cell.
void groove(Score& s, int p, const std::vector<Chord>& bars, int padFx = 0, int padParam = 0) {
  drums(s, p, kKickCh, kit(),
        "k.....k...k..... k.....k...k..... k.....k...k..... k.....k.k.k.....");
  drums(s, p, kSnareCh, kit(),
        "....s.......s.g. ....s.......s.g. ....s.......s.g. ....s...c...s.ss");
  drums(s, p, kHats, kit(), "h.h.u.h.h.h.u.ho");
  drums(s, p, kHats, kit(), "x", 0);
  bassLine(s, p, kBassCh, kBass, bars, "R..R..O.R..R.O.R");
  // Picks 1 and 2 leave out the lowest tone. In the D minor bar, F-2 goes to channel 4 and A-2 to
  // channel 5, while the bass supplies the D.
  padChords(s, p, kPadCh, kPad, bars, {1, 2}, padFx, padParam);
}

void leadWithEcho(Score& s, int p, std::string_view text) {
  // The lane must be written first, because echo() copies the cells it finds. Lead tokens start on
  // even rows, so a delay of three puts the echo on odd ones: row 0 sounds again on row 3, and row
  // 62 would land on 65 and is dropped.
  lane(s, p, kLeadCh, kLead, text, 2, 0, kGlide);
  echo(s, p, kLeadCh, kEchoCh, 3, echoInstruments());
}

void intro(Score& s, int p) {
  drums(s, p, kKickCh, kit(),
        "k............... k............... k............... k.......k...k.k.");
  drums(s, p, kHats, kit(), "x...h.......h... ....h.......h... ....h.......h... ....h...h.h.u.hu");
  bassLine(s, p, kBassCh, kBass, verse(), "R...........O...");
  padChords(s, p, kPadCh, kPad, verse(), {1, 2});
  // The bell uses the echo's channel, so a pattern has either this arpeggio or leadWithEcho, not
  // both. Its notes are three rows apart, on rows 0, 3, 6, 9, 12 and 15 of a bar.
  arpLine(s, p, kEchoCh, kBell, verse(), "0..1..2..1..0..2");
  effect(s, p, 0, kBassCh, 0xF, 0x6E);  // 110 BPM
  effect(s, p, 0, kHats, 0xF, 0x06);
}

void verseOne(Score& s, int p) {
  groove(s, p, verse());
  effect(s, p, 0, kBassCh, 0xF, 0x6E);
  leadWithEcho(s, p,
               "A-2 . . . F-2 . G-2 A-2 | A#2 . A-2 . G-2 . F-2 . | "
               "A-2 . . . C-3 . . . | G-2 . . . E-2 . /A03 /A03");
}

void verseTwo(Score& s, int p) {
  groove(s, p, verse());
  // The second slide strikes A-2 on row 40 and heads for C-3 from row 44, 254 to 214 on the
  // standard Amiga period table. At six ticks a row 304 covers 20 units, and 504 on row 46 covers
  // the other 20 while also fading the note.
  leadWithEcho(s, p,
               "D-3 . . . C-3@g . D-3@../306 . | F-3 . E-3 . D-3 . A#2 . | "
               "C-3 . . . A-2@g . C-3@../304 /504 | E-3 . D-3 . C-3 . G-2 .");
}

void verseThree(Score& s, int p) {
  groove(s, p, verse());
  leadWithEcho(s, p,
               "F-3 . E-3 . D-3 . A-2 . | A#2 . D-3 . F-3 . A#2/202 /202 | "
               "A-2 . C-3 . F-3 . A-3 . | G-3 . . . E-3/101 . C-3 .");
}

void bridgeOne(Score& s, int p) {
  groove(s, p, bridge());
  // Written over the last bar of groove's snare part, so it has to follow that call: on row 60,
  // for instance, 'T' takes the place of 's'.
  drums(s, p, kSnareCh, kit(), "....s.....t.T...", 48);
  effect(s, p, 0, kBassCh, 0xF, 0x6E);
  leadWithEcho(s, p,
               "D-3/037 /037 /037 /037 A#2 . G-2 . | A-2 . . /E12 F-2 . . . | "
               "F-3/047 /047 /047 /047 D-3 . A#2 . | C#3 . . . E-3 . /E22 .");
}

// The pad restarts straight into its sustain (sample offset past the swell), for a harder
// second bridge.
void bridgeTwo(Score& s, int p) {
  // Effect 9 counts in units of 256 sample bytes, so 0x10 starts the pad at byte 4096. Check this
  // value again if the pad's swell changes length.
  groove(s, p, bridge(), 0x9, 0x10);
  leadWithEcho(s, p,
               "G-2 . A#2 . D-3 . G-3 . | F-3 . . . E-3 . D-3 . | "
               "D-3 . F-3 . A#2 . D-3 . | C#3 . . . A-2 . . .");
  // Starts at row 60, one row a token, and bends down from A-1, the root of the bridge's last
  // chord.
  lane(s, p, kBassCh, kBass, "A-1/203 /203 /203 /203", 1, 60);
}

// Forty-eight rows: two bars, a bar whose first half plays three times, a half bar at a
// faster speed, then a break into the next position.
void breakdown(Score& s, int p) {
  drums(s, p, kKickCh, kit(), "k.......k....... k.......k.k..... k...k...k.k.k.k.", 0);
  drums(s, p, kSnareCh, kit(), "................ ....s.......s... ....s...sgsgssss", 0);
  drums(s, p, kHats, kit(), "x...h.......h... ....h.......h... h.h.h.h.", 0);
  // Three chords cover the 48 rows that are played. The bell below gets only two and stops before
  // the looped bar.
  bassLine(s, p, kBassCh, kBass, {bridge()[0], bridge()[3], verse()[0]}, "R.......R...O...");
  padChords(s, p, kPadCh, kPad, {bridge()[0], bridge()[3], verse()[0]}, {1, 2});
  arpLine(s, p, kEchoCh, kBell, {bridge()[0], bridge()[3]}, "0.1.2.1.0.1.2.1.");
  // Stays on the same channel as the jump on row 39, since ProTracker remembers a loop start per
  // channel.
  effect(s, p, 32, kBassCh, 0xE, 0x60);
  effect(s, p, 39, kBassCh, 0xE, 0x63);  // rows 32-39 three times
  effect(s, p, 40, kHats, 0xF, 0x04);
  // Speed and break share row 47 on separate channels. bridgeTwo comes next and sets no speed, so
  // it relies on this return to six ticks.
  effect(s, p, 47, kHats, 0xF, 0x06);
  effect(s, p, 47, kBassCh, 0xD, 0x00);
}

void outro(Score& s, int p) {
  groove(s, p, verse());
  leadWithEcho(s, p,
               "D-3 . . . . . . . | F-3 . . . E-3 . C-3 . | A-2 . . . C-3 . . . | "
               "D-3 . . . /A02 /A02 /A02 /A02");
  // Jumps to order position 1, which holds verseOne, so the repeat leaves out the intro.
  effect(s, p, 63, kHats, 0xB, 0x01);
}

}  // namespace

Tune zarnetix1() {
  Score s(8);
  intro(s, 0);
  verseOne(s, 1);
  verseTwo(s, 2);
  bridgeOne(s, 3);
  breakdown(s, 4);
  bridgeTwo(s, 5);
  verseThree(s, 6);
  outro(s, 7);
  // Entries are the pattern numbers passed above. Patterns 1 and 2 are each played twice but
  // stored once, so an edit to either is heard in both places.
  s.order = {0, 1, 2, 3, 4, 5, 1, 6, 2, 7};
  std::vector<uint8_t> bytes = writeMod(s, "8CHN", "zarnetix.001", samples());
  return {"zarnetix.001", std::move(s), std::move(bytes)};
}

}  // namespace tunes
