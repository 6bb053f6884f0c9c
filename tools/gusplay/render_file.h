// A tune rendered headless into a file, WAV or FLAC by the file's name: what the player's
// --wav does for one module and --out-dir for each of many.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "host/common/run_inputs.h"
#include "tools/gusplay/tuneplayer.h"

namespace gusplay {

enum class OutputFormat { wav, flac };

// FLAC for a name that ends in ".flac" (in any case), WAV for any other.
OutputFormat formatFor(const std::string& path);

// The module's title in UTF-8, for a FLAC file's TITLE: a MOD's as the Amiga's Latin-1 reads
// it, an MTM's as code page 437 does; the file's own name when the module has none.
std::string titleOf(const std::string& file);

struct RenderedFile {
  std::string failure;  // empty, or the path (the module's or the output's) and what went wrong
  int stopSignal = 0;   // the stop signal that ended it early, if one did
  uint64_t frames = 0;  // the 48 kHz stereo frames written
};

// Finds where the song ends after `loops` passes (measureSong) and keeps it in
// `options.songLength`, saying so on `out`; fails where it finds no end and no
// `options.seconds` caps the run.
std::string findSongEnd(TuneOptions& options, int loops, std::ostream& out);

// Renders `options.file` into `path` (none of `inputs`): `loops` passes of the song (0: on
// until `options.seconds`, 60 when not given), at most `options.seconds` when given. A failed
// render leaves no recording; one ended by a stop signal is kept, as far as it went.
RenderedFile renderToFile(TuneOptions options, int loops, const std::string& path,
                          const host::RunInputs& inputs, std::ostream& out, std::ostream& progress);

}  // namespace gusplay
