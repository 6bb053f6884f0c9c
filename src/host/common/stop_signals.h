// Ctrl+C (SIGINT) and SIGTERM end every executable at once and cleanly. blockStopSignals()
// holds them back from the start of main, before any thread exists, so that no handler runs
// in the middle of anything; the hosts take a waiting one at their own check points (a
// frame end, a sound flush, the window's event loop) and stop the run as closing the window
// does, so that recordings are finished and the terminal is left tidy.
#pragma once

namespace host {

void blockStopSignals();
// The stop signal waiting, taken; 0 when none is.
int takeStopSignal();
// The exit status of a run ended by `signal`, as a shell reports it (130 for Ctrl+C).
inline int statusForSignal(int signal) { return 128 + signal; }

}  // namespace host
