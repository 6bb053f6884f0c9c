// zarnetix.002: ten-channel MTM, bright electro in E minor, 140 BPM.
// Channels: 0 kick, 1 snare and clap, 2 hats, 3 bass, 4 to 6 a three-voice pad, 7 lead,
// 8 plucked arpeggio, 9 the lead's echo two rows late. Every channel has a stored track in
// every pattern, so none of them ends a pattern's channel list early.
#include "tools/tunes/band.h"
#include "tools/tunes/tunes.h"

namespace tunes {
namespace {

constexpr double kHeadroom = 1.0;  // see `scaledVolume`
constexpr int level(int volume) { return scaledVolume(volume, kHeadroom); }

std::vector<modwriter::MtmSample> samples() {
  using namespace modwriter::synth;
  const double drumRate = rateOfNote(kDrumNote);
  const double hatRate = rateOfNote(kHatNote);
  return mtmSamples({
      {kKick, kick(drumRate), level(64), "kick"},
      {kSnare, snare(drumRate), level(50), "snare"},
      {kClap, clap(drumRate), level(44), "clap"},
      {kHat, hihat(hatRate), level(36), "hihat"},
      {kOpenHat, openHat(hatRate), level(32), "open hat"},
      {kCrash, crash(hatRate), level(34), "crash"},
      {kTom, tom(drumRate), level(48), "tom"},
      {kBass, bass(128), level(56), "bass"},
      {kLead, lead(32), level(38), "lead"},
      {kGlide, lead(32), level(38), "lead (glide)"},
      {kEcho, lead(32), level(16), "echo"},
      {kEchoGlide, lead(32), level(16), "echo (glide)"},
      {kPad, pad(64), level(24), "pad"},
      {kPluck, pluck(32), level(30), "pluck"},
      {kBell, bell(32), level(30), "bell"},
  });
}

constexpr int kKickCh = 0, kSnareCh = 1, kHats = 2, kBassCh = 3, kPadCh = 4, kLeadCh = 7,
              kArpCh = 8, kEchoCh = 9;

// Pan positions 0 (left) to 15 (right), in channel order. Our player keeps an MTM's pans for
// the MODs loaded after it, so these follow the MODs' left, right, right, left: a MOD played
// after this tune keeps its sides, only closer to the middle.
constexpr std::array<uint8_t, 32> kPans = {6, 9,  10, 5, 4, 10, 11, 5, 5, 10, 10, 5, 5, 10, 10, 5,
                                           5, 10, 10, 5, 5, 10, 10, 5, 5, 10, 10, 5, 5, 10, 10, 5};

const Kit& kit() {
  static const Kit tuned = drumKit({.highTom = 23,  // B-2
                                    .lowTom = 16,   // E-2
                                    .ghostOffset = 0x04,
                                    .openHatVolume = level(0x1C)});
  return tuned;
}

const std::vector<Chord>& verse() {
  static const std::vector<Chord> bars = {
      chord("E-1", {"G-2", "B-2", "E-3"}),
      chord("C-2", {"G-2", "C-3", "E-3"}),
      chord("G-1", {"G-2", "B-2", "D-3"}),
      chord("D-2", {"F#2", "A-2", "D-3"}),
  };
  return bars;
}

const std::vector<Chord>& bridge() {
  static const std::vector<Chord> bars = {
      chord("A-1", {"A-2", "C-3", "E-3"}),
      chord("E-1", {"G-2", "B-2", "E-3"}),
      chord("C-2", {"G-2", "C-3", "E-3"}),
      chord("B-1", {"F#2", "B-2", "D#3"}),
  };
  return bars;
}

void groove(Score& s, int p, const std::vector<Chord>& bars, int padFx = 0, int padParam = 0) {
  drums(s, p, kKickCh, kit(),
        "k...k...k...k... k...k...k...k... k...k...k...k... k...k...k.k.k.kk");
  drums(s, p, kSnareCh, kit(),
        "....s.......s... ....s.......s..g ....s.......s... ....c...s..gs.ss");
  drums(s, p, kHats, kit(), "h.u.o.u.h.u.o.uH");
  drums(s, p, kHats, kit(), "x", 0);
  bassLine(s, p, kBassCh, kBass, bars, "R.OR.ORORR.OR.OF");
  padChords(s, p, kPadCh, kPad, bars, {0, 1, 2}, padFx, padParam);
  arpLine(s, p, kArpCh, kPluck, bars, "0.12.01.2.10.2.1");
}

void leadWithEcho(Score& s, int p, std::string_view text) {
  lane(s, p, kLeadCh, kLead, text, 2, 0, kGlide);
  echo(s, p, kLeadCh, kEchoCh, 2, echoInstruments());
}

void intro(Score& s, int p) {
  drums(s, p, kKickCh, kit(),
        "k.......k....... k.......k....... k.......k....... k...k...k.k.k.k.");
  drums(s, p, kHats, kit(), "x.h.h.h.h.h.h.hu h.h.h.h.h.h.h.hu h.h.u.h.h.h.u.hu h.u.o.u.h.u.o.uH");
  bassLine(s, p, kBassCh, kBass, verse(), "R.......R.......");
  padChords(s, p, kPadCh, kPad, verse(), {0, 1, 2});
  arpLine(s, p, kArpCh, kPluck, verse(), "0.12.01.2.10.2.1");
  arpLine(s, p, kLeadCh, kBell, verse(), "2.......1.......");
  effect(s, p, 0, kBassCh, 0xF, 0x8C);  // 140 BPM
  effect(s, p, 0, kHats, 0xF, 0x06);
}

void verseOne(Score& s, int p) {
  groove(s, p, verse());
  effect(s, p, 0, kBassCh, 0xF, 0x8C);
  leadWithEcho(s, p,
               "B-2 . . . G-2 . A-2 B-2 | C-3 . B-2 . G-2 . E-2 . | "
               "D-3 . . . B-2 . G-2 . | A-2 . . . F#2 . /A03 /A03");
}

void verseTwo(Score& s, int p) {
  groove(s, p, verse());
  leadWithEcho(s, p,
               "E-3 . . . D-3@g . E-3@../305 . | G-3 . E-3 . C-3 . G-2 . | "
               "B-2 . D-3 . G-3 . D-3 . | F#3 . . . E-3@g . F#3@../304 /504");
}

void verseThree(Score& s, int p) {
  groove(s, p, verse());
  effect(s, p, 0, kBassCh, 0xF, 0x90);  // a touch faster
  leadWithEcho(s, p,
               "E-3 . G-3 . B-3 . G-3 . | E-3 . C-3 . G-2 . E-2/203 /203 | "
               "D-3 . G-3 . B-3 . D-3 . | A-3 . F#3 . D-3/101 /101 . .");
}

void bridgeOne(Score& s, int p) {
  groove(s, p, bridge());
  drums(s, p, kSnareCh, kit(), "....s...tttTTTss", 48);
  effect(s, p, 0, kBassCh, 0xF, 0x8C);
  leadWithEcho(s, p,
               "C-3/037 /037 /037 /037 E-3 . A-3 . | G-3 . . /E12 E-3 . . . | "
               "G-3/047 /047 /047 /047 E-3 . C-3 . | D#3 . . . F#3 . /E22 .");
}

// The pad restarts straight into its sustain: the sample offset skips the swell.
void bridgeTwo(Score& s, int p) {
  groove(s, p, bridge(), 0x9, 0x10);
  leadWithEcho(s, p,
               "A-2 . C-3 . E-3 . A-3 . | G-3 . F#3 . E-3 . B-2 . | "
               "C-3 . E-3 . G-3 . E-3 . | D#3 . . . B-2 . . .");
  lane(s, p, kBassCh, kBass, "B-1/204 /204 /204 /204", 1, 60);
}

// Forty rows: a bar, a half bar played twice, a half bar at triple speed, a break.
void breakdown(Score& s, int p) {
  drums(s, p, kKickCh, kit(), "k.......k....... k...k...k.k.k.k. k.k.k.k.", 0);
  drums(s, p, kSnareCh, kit(), "....s.......s... ....s...s.s.s.s. gsgsgsss", 0);
  drums(s, p, kHats, kit(), "x.h.h.h.h.h.h.hu h.h.h.h.", 0);
  bassLine(s, p, kBassCh, kBass, {bridge()[0], bridge()[3], verse()[0]}, "R.......O.......");
  padChords(s, p, kPadCh, kPad, {bridge()[0], bridge()[3], verse()[0]}, {0, 1, 2});
  lane(s, p, kLeadCh, kBell, "E-3 . B-2 . G-2 . B-2 . | F#3 . D#3 . B-2 . D#3 .", 2);
  effect(s, p, 16, kBassCh, 0xE, 0x60);
  effect(s, p, 23, kBassCh, 0xE, 0x62);  // rows 16-23 twice
  effect(s, p, 32, kHats, 0xF, 0x02);
  effect(s, p, 39, kHats, 0xF, 0x06);
  effect(s, p, 39, kBassCh, 0xD, 0x00);
}

void outro(Score& s, int p) {
  groove(s, p, verse());
  leadWithEcho(s, p,
               "E-3 . . . . . . . | G-3 . . . E-3 . C-3 . | D-3 . . . B-2 . . . | "
               "A-2 . . . /A02 /A02 /A02 /A02");
  effect(s, p, 63, kHats, 0xB, 0x01);
}

std::vector<std::string> comment() {
  return {"zarnetix.002", "Composed and synthesised for Tarvendel",
          "Licence: see the project's LICENSE, MIT"};
}

}  // namespace

Tune zarnetix2() {
  Score s(10);
  intro(s, 0);
  verseOne(s, 1);
  verseTwo(s, 2);
  bridgeOne(s, 3);
  verseThree(s, 4);
  breakdown(s, 5);
  bridgeTwo(s, 6);
  outro(s, 7);
  s.order = {0, 1, 2, 3, 1, 4, 5, 6, 2, 3, 7};
  std::vector<uint8_t> bytes = writeMtm(s, "zarnetix.002", samples(), kPans, comment());
  return {"zarnetix.002", std::move(s), std::move(bytes)};
}

}  // namespace tunes
