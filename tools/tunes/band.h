// What every tune draws on: one numbering of the instruments, the drum kit's characters
// and the samples' assembly. A tune leaves the instruments it does not play empty.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"
#include "tools/tunes/score.h"

namespace tunes {

enum Instrument : int {
  kKick = 1,
  kSnare,
  kClap,
  kHat,
  kOpenHat,
  kCrash,
  kTom,
  kBass,
  kLead,
  kGlide,  // the lead again: a slide's first note strikes it, see score.h
  kEcho,   // quieter copies of the lead and its glide, for the echo channel
  kEchoGlide,
  kPad,
  kPluck,
  kBell,
};
inline constexpr int kLastInstrument = kBell;

inline constexpr int kDrumNote = 24;  // C-3: drums are made for this note's rate
inline constexpr int kHatNote = 35;   // B-3: the highest rate, for the cymbals' hiss

// Each tune scales all its volumes by a factor of its own, for the level it should have on
// the card. The machine's output stage leaves 10 dB of headroom above the card's full scale
// (where a full-scale sample at volume 64 would fill the output alone), so the tunes play at
// their full volumes (factor 1): their loudest moments stay a few dB below full scale.
constexpr int scaledVolume(int volume, double headroom) { return int(volume * headroom + 0.5); }

// The lead's instruments and their echo copies, for `echo`.
const std::map<int, int>& echoInstruments();

struct KitTuning {
  int highTom;  // notes the tom is struck at
  int lowTom;
  int ghostOffset;    // sample offset (in 256 bytes) of the ghost snare
  int openHatVolume;  // set-volume parameter of the open hat
};

// k kick, s snare, g ghost snare (its quieter tail, by sample offset), c clap, t and T toms,
// h soft hat (fine volume down), H hat, u accented hat (fine volume up), o open hat (set
// volume), x crash.
Kit drumKit(const KitTuning& tuning);

struct Voice {
  Instrument number;
  modwriter::synth::Wave wave;
  int volume;
  std::string name;
};

// Samples 1 to kLastInstrument from the voices given (the others empty), a short looped
// silence, then for a MOD one empty sample for each of `textNames`, its place for lines of
// text.
std::vector<modwriter::ModSample> modSamples(const std::vector<Voice>& voices,
                                             const std::vector<std::string>& textNames);
std::vector<modwriter::MtmSample> mtmSamples(const std::vector<Voice>& voices);

}  // namespace tunes
