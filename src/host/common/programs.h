// The one place that chooses what the host runs on the machine, and what it attaches to the
// machine before the program starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/common/gus_options.h"
#include "host/common/host.h"
#include "host/common/reader_walk.h"
#include "resources/assets.h"

namespace host {

// What the executable runs: the reader, or the virtual PC's own test program.
struct Program {
  ProgramEntry entry;
  MachineSetups setups;  // the devices and program parts attached to each fresh machine
  // The window's overlay (F10) on the run under way; none where the program has nothing to
  // show there.
  std::function<std::vector<std::string>()> overlay;
  // What the reader shows in the run under way; none for a program that is not the reader.
  std::function<ReaderView()> view;
};

// The reader with both sound backends, on a PC with the given GUS card (or none), showing
// `issue` (which outlives the program): Issue #4 unless the host loaded another.
Program readerProgram(const GusOptions& gus, const tarv::IssueAssets& issue = tarv::issueAssets());
// The same with no overlay, for a host that shows none: it leaves out the overlay's code
// (its module reader and text formatting).
Program readerProgramWithoutOverlay(const GusOptions& gus,
                                    const tarv::IssueAssets& issue = tarv::issueAssets());
// The name of the tune the reader of `issue` loads first, which it cannot start without.
std::string firstTuneName(const tarv::IssueAssets& issue = tarv::issueAssets());
// The test program that shows the machine's devices at work.
Program testProgram();

}  // namespace host
