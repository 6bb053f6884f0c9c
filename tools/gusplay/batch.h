// tarvendel-gusplay --out-dir DIR FILES...: renders many modules at once, each on a machine
// of its own, on a few threads; a progress bar on a terminal (plain lines elsewhere) and, at
// the end, what failed and why.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tools/gusplay/render_file.h"
#include "tools/gusplay/tuneplayer.h"

namespace gusplay {

struct BatchOptions {
  std::vector<std::string> files;
  std::string outDir;
  OutputFormat format = OutputFormat::wav;
  unsigned jobs = 0;  // renders at once; 0: as many as the host has cores
  TuneOptions tune;   // for each file: its length and card (the file itself is set per file)
  int loops = 1;      // passes of each song (0: on until tune.seconds)
};

// Renders each file to DIR/NAME.wav (or .flac), NAME its name less its extension. One file
// that fails does not stop the others. Returns the exit status: 0 when every file was
// rendered, 1 when any failed, a stop signal's status when one ended the run. `terminal`
// chooses the progress bar over plain lines on `progress`.
int renderBatch(const BatchOptions& options, std::ostream& progress, bool terminal);

// Where the run stands, for the progress bar.
struct BatchState {
  size_t total = 0, done = 0, failed = 0;
  std::vector<std::string> current;  // the files being rendered, by name
  std::chrono::steady_clock::duration elapsed{};
};

// The progress bar's line, at most `width` columns: a bar of the files done, their count,
// the failures, the time left (from the pace so far, once a file is done) and the files at
// work.
std::string progressLine(const BatchState& state, size_t width);

}  // namespace gusplay
