// Synthesised instruments for the module writer: all sound in our modules is made here.
//
// Pitched instruments are built from whole waveform cycles of `cycle` samples, a power of
// two, so every instrument is in tune with every other at the same note: at period P a
// sample plays at 3546895 / P bytes a second, and one cycle of 32 samples at C-2 (428) is
// about 259 Hz. Sustaining instruments end in a loop that holds a whole number of cycles of
// every partial, so the loop joins without a click; decaying ones are one-shot.
// Drums are unpitched and made for the rate of the note they are played at (`rateOfNote`).
// Every sample begins at zero and a one-shot also ends at zero: a card voice that stops at a
// sample's end keeps sounding the byte there, which is the next sample's first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modwriter/modwriter.h"

namespace modwriter::synth {

struct Wave {
  std::vector<float> data;  // -1 .. 1
  uint32_t loopStart = 0;   // samples
  uint32_t loopLength = 0;  // samples; 0 = one-shot
};

// Playback rate in bytes a second of a sample struck at `note` (0 = C-1 .. 35 = B-3).
double rateOfNote(int note);

// Scaled so that the loudest point reaches full scale.
std::vector<int8_t> toSigned8(const Wave& wave);
std::vector<uint8_t> toUnsigned8(const Wave& wave);
ModSample modSample(const Wave& wave, int volume, std::string name);
MtmSample mtmSample(const Wave& wave, int volume, std::string name);

// Pitched. `cycle` is the length of one cycle in samples (16 .. 256, a power of two).
Wave bass(int cycle = 128);       // plucked saw whose brightness falls, then sustains
Wave squareBass(int cycle = 64);  // hollow square bass, sustains
Wave lead(int cycle = 32);        // two slightly detuned pulse-saws, sustains (chorus beat)
Wave softLead(int cycle = 32);    // rounder lead (mostly low odd partials), sustains
Wave pad(int cycle = 64);         // three detuned dark saws with a slow swell, sustains
Wave pluck(int cycle = 32);       // bright pluck that dies away, one-shot
Wave bell(int cycle = 32);        // partials 1, 2, 3, 5 and 8 dying away, one-shot

// Drums, made for `rate` bytes a second.
Wave kick(double rate);
Wave snare(double rate);
Wave hihat(double rate);
Wave openHat(double rate);
Wave clap(double rate);
Wave crash(double rate);
Wave tom(double rate);

}  // namespace modwriter::synth
