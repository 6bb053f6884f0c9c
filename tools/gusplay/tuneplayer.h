// Plays one tune file through the reader's GUS player on a virtual PC with an emulated card:
// the program that runs on the machine, and a headless render of its sound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  double seconds = 0;     // the most to play, from the first row; 0: no limit of its own
  // Where the song ends, from the first row (measureSong); 0: it plays on until `seconds`
  // or until the run is stopped.
  pc::Time songLength = 0;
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
// its stop (null before and after), and when its first row played.
struct PlayingTune {
  tarv::GusPlayerState* player = nullptr;
  std::optional<pc::Time> firstRow;
};

// The song's end by the player's own rules: the first row that playback comes back to in the
// state it was played in before (its order position, its row, and the pattern-loop records
// of the channels whose loop runs), as other players find a song's length. `loops` passes
// are played, each ending so, the next starting from the row the last came back to.
struct SongLength {
  bool found = false;  // false: no end within kSongSearchLimit (or the cap asked for)
  int passes = 1;
  pc::Time firstPass = 0;      // from the first row to the end of the first pass
  pc::Time length = 0;         // from the first row to the end of the last pass
  tarv::RowEvent lastRow{};    // the first pass's last row,
  tarv::RowEvent returnsTo{};  // and the row it comes back to
};
inline constexpr double kSongSearchHours = 10;

// Plays the tune on a machine of its own whose card makes no sound (the same virtual time,
// without the cost of the voices) and finds where its song ends after `loops` passes, looking
// no further than `seconds` when that is above 0. Returns an empty string, or why the tune
// could not be played.
std::string measureSong(const TuneOptions& options, int loops, SongLength& song);
// "song length 1:23.456 (83.456 s): after position 5 row 63 it comes back to position 0
// row 0", and with more passes "; 2 passes 2:40.100 (160.100 s)", for the terminal.
std::string describeSong(const SongLength& song);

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
