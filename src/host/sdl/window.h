// The window host: an SDL2 window showing the VGA picture at 4:3, sound through SDL, the
// PC keyboard fed from SDL's key events, and virtual time paced to the wall clock with the
// process asleep while the program waits.
//
// Host keys, never seen by the emulated keyboard: Alt+Enter toggles full screen (the Alt
// press itself does reach the program; the Enter does not), F10 shows and hides the overlay,
// F11 starts and stops a WAV recording of the sound, F12 saves the picture as a PNG (both
// into the current directory, numbered). Closing the window, Ctrl+C or SIGTERM end the run at
// once. Once the program has ended, its last screen stays until a key is pressed or the
// window is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/host.h"
#include "host/common/reader_walk.h"
#include "host/common/script.h"
#include "host/common/watched_issue.h"

namespace host {

struct WindowOptions {
  pc::MachineConfig machine;
  // Optional: a script taken at frame ends as in the headless host, paced; the window
  // closes when it is done.
  std::optional<std::vector<ScriptStep>> script;
  uint64_t frameCap = 100000;
  // Above 0: a second after the first picture (with a script, after its last step, a final
  // wait, has begun), measure this many seconds of the process's CPU time, then print the
  // figures and close.
  double measureSeconds = 0;
  // When the process started, for the time to the first picture.
  std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now();
  // Called after every frame end with the number of pictures presented so far (for tests,
  // which push SDL events from here).
  std::function<void(uint64_t presented, bool programRunning)> onFrame;

  // Keys the caller takes for itself (a player's keys), asked for each key press, with the
  // SDL key code of what the key is labelled, before the machine sees it.
  enum class KeyUse { Pass, Taken, Quit, Pause };
  std::function<KeyUse(int32_t keycode)> hostKey;
  // The overlay's lines (overlay.h), asked for at each picture while it is shown; without it
  // F10 shows nothing.
  std::function<std::vector<std::string>()> overlay;
  bool overlayShown = false;
  // Captures are named PREFIX-NNN.png and PREFIX-NNN.wav, the first number not yet taken.
  std::string capturePrefix = "tarvendel";
  // The window's title: the issue's own name where the reader reads an issue of its own.
  std::string title = "Tarvendel";
  // With --watch: the issue followed. Each new build of it starts the program afresh on it
  // and takes it back to the screen shown (`view` tells which), running fast and unseen
  // until there; a refusal shows over the picture until the next good build.
  WatchedIssue* watch = nullptr;
  std::function<ReaderView()> view;
  // The executable, which its messages name, and its way to run where there is no display.
  std::string program = "tarvendel";
  std::string withoutDisplay = "--headless runs without one";
};

// Returns the process's exit status: the program's return code, 0 when the run was stopped
// by closing the window (or a host key), 128 + the signal's number when a stop signal ended
// it, non-zero when there is no display or the script failed.
int runWindow(const WindowOptions& options, const ProgramEntry& program,
              const MachineSetups& setups, std::ostream& out, std::ostream& errors);

}  // namespace host
