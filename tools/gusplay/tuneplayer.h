// Plays one tune file through the reader's GUS player on a virtual PC with an emulated card:
// the program that runs on the machine, and a headless render of its sound.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "gusplayer/playerstate.h"
#include "host/common/gus_options.h"
#include "platform/audio/timeline.h"
#include "platform/machine.h"

namespace gusplay {

struct TuneOptions {
  std::string file;       // the tune, a path on the host
  host::GusOptions card;  // where the card sits, its memory and gain
  double seconds = 0;     // how long to play; 0: until the run is stopped
  bool trace = false;     // one line per row played (see traceLine)
  bool progress = false;  // a progress line, rewritten in place
  // When given, renderTune leaves there what the output stage saw (how much it limited).
  pc::AudioTimeline::OutputCounts* outputCounts = nullptr;
};

// One line of the row trace: the row's virtual time in seconds (to the millisecond) from
// the first row played, then its tick, order position, pattern and row.
std::string traceLine(const tarv::RowEvent& row, pc::Time sinceFirstRow);

// The DOS side of a path: the directory the machine runs in and the file's name there.
pc::MachineConfig machineConfigFor(const std::string& file);
std::string dosNameOf(const std::string& file);

// Why the host cannot hand the file to the player (missing, a directory, unreadable); empty
// when it can.
std::string whyUnplayable(const std::string& file);

// What a window reaches while the tune plays: the player's records, from the tune's start to
// its stop (null before and after).
struct PlayingTune {
  tarv::GusPlayerState* player = nullptr;
};

// Moves the song to the start of the order `delta` positions on (wrapping at either end),
// from the next row on, as a position jump does.
void jumpOrder(tarv::GusPlayerState& player, int delta);

// The program: the player's entry points as the reader calls them, playing the tune for
// the given time. Returns an empty string, or why the tune could not be played.
std::string playTune(pc::Machine& machine, const TuneOptions& options, std::ostream& out,
                     std::ostream& progress, PlayingTune* playing = nullptr);

// Plays the tune headless and hands the machine's 48 kHz stereo frames to `sink`. Returns an
// empty string, or why the tune could not be played. A stop signal (Ctrl+C, SIGTERM) ends it
// early, with what was rendered so far handed over, and is put into `stopSignal` if given.
using FrameSink = std::function<void(std::span<const int16_t> frames)>;
std::string renderTune(const TuneOptions& options, const FrameSink& sink, std::ostream& out,
                       std::ostream& progress, int* stopSignal = nullptr);

}  // namespace gusplay
