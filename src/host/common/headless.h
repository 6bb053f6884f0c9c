// The headless host: runs the program as fast as the CPU allows, driven by a script, with no
// wall clock anywhere, so the same script gives the same pictures and sound byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/host.h"
#include "host/common/reader_walk.h"
#include "host/common/script.h"
#include "host/common/watched_issue.h"

namespace host {

struct HeadlessOptions {
  std::vector<ScriptStep> script;
  std::string wavPath;  // empty: no recording
  uint64_t frameCap = 100000;
  pc::MachineConfig machine;
  // With --watch: the issue followed, which the script's `rebuild` waits on, and what the
  // program shows (for the way back to it after a rebuild).
  WatchedIssue* watch = nullptr;
  std::function<ReaderView()> view;
};

// Returns the process's exit status: 0 when every step was taken, 128 + its number when a
// stop signal ended the run, 1 otherwise (with the reason, naming the script line, on
// `errors`).
int runHeadless(const HeadlessOptions& options, const ProgramEntry& program,
                const MachineSetups& setups, std::ostream& errors);

}  // namespace host
