// tarvendel-gusplay FILE: plays a MOD or MTM module as the reader's own GUS player plays it,
// through the emulated card, in a window with its sound or headless into a WAV file.
//
// In the window: Esc or q quits, Space pauses and resumes, Left and Right go to the previous
// or next order; the window shows the tune and the card's voices as they play (F10 hides
// them). Ctrl+C and SIGTERM end it at once, with or without a window.
#include <SDL_keycode.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <sstream>

#include "host/common/command_line.h"
#include "host/common/gus_command_line.h"
#include "host/common/host.h"
#include "host/common/player_overlay.h"
#include "host/common/run_inputs.h"
#include "host/common/stop_signals.h"
#include "host/sdl/window.h"
#include "platform/gf1.h"
#include "platform/pit.h"
#include "tools/gusplay/batch.h"
#include "tools/gusplay/render_file.h"
#include "tools/gusplay/tuneplayer.h"

namespace {

constexpr const char* kName = "tarvendel-gusplay";

// Gives back the exit status 1, so that main can report and leave in one statement.
int failed(const std::string& file, const std::string& why) {
  std::cerr << kName << ": " << file << ": " << why << '\n';
  return 1;
}

// The player's keys in the window.
host::WindowOptions::KeyUse playerKey(int32_t key, gusplay::PlayingTune& playing) {
  using Use = host::WindowOptions::KeyUse;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q:
      return Use::Quit;
    case SDLK_SPACE:
      return Use::Pause;
    case SDLK_LEFT:
    case SDLK_RIGHT:
      // The player pointer may still be null when a key arrives. The arrows count as taken even
      // then, so they do not go on to whatever handles passed keys.
      if (playing.player) gusplay::jumpOrder(*playing.player, key == SDLK_LEFT ? -1 : 1);
      return Use::Taken;
    default:
      return Use::Pass;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before anything here starts a thread, such as renderBatch's workers: a new thread
  // inherits the signal mask of the one that creates it.
  host::blockStopSignals();
  CLI::App app{"Plays a MOD or MTM module through the reader's GUS player on the virtual PC",
               "tarvendel-gusplay"};
  app.footer(
      "Window keys: Esc or q quit, Space pauses and resumes, Left and Right go to the previous "
      "or next order, F10 hides or shows the player's view. Ctrl+C ends it too.");
  gusplay::TuneOptions options;
  std::string wavPath;
  std::vector<std::string> files;
  app.add_option("FILE", files, "The module (MOD or MTM); with --out-dir, any number of them")
      ->required();
  gusplay::BatchOptions batch;
  // The pointer is kept so that --format and --jobs can require this option and --wav and --trace
  // can be ruled out beside it.
  auto* outDir = app.add_option("--out-dir", batch.outDir,
                                "Render each FILE headless into DIR/NAME.wav (or .flac)");
  app.add_option("--format", batch.format, "With --out-dir: wav or flac (default wav)")
      ->transform(CLI::CheckedTransformer(std::map<std::string, gusplay::OutputFormat>{
          {"wav", gusplay::OutputFormat::wav}, {"flac", gusplay::OutputFormat::flac}}))
      ->needs(outDir);
  // Only a positive count is accepted from the user; the default 0 stays reserved for "as many as
  // the host has cores".
  app.add_option("-j,--jobs", batch.jobs, "With --out-dir: renders at once (default: one a core)")
      ->check(host::positiveCount(1024))
      ->needs(outDir);
  app.add_option("--wav", wavPath,
                 "Render headless into this file, 48 kHz stereo: FLAC for a name ending in .flac, "
                 "WAV otherwise (RF64 past 4 GB)");
  int loops = 1;
  // Kept for its count(): the value alone cannot tell a given "--loops 1" from the default 1, and
  // the window treats the two differently.
  const CLI::Option* loopsOption =
      app.add_option(
             "--loops", loops,
             "Passes of the song to play, then stop (--wav and --out-dir: 1 unless given; the "
             "window plays on unless given; 0: on until --seconds)")
          ->check(CLI::Range(0, 1000));
  app.add_option("--seconds", options.seconds, "The most seconds to play, from the first row")
      ->check(host::finiteNumber())
      ->check(host::positiveNumber())
      ->check(CLI::Range(0.0, host::kMaxRunSeconds));
  app.add_flag("--trace", options.trace,
               "Print one line per row played, with its time from the first row");
  host::addGusOptions(app, options.card);
  // Must follow the adding of --wav and --trace, because excludes() looks the names up among the
  // options already defined.
  outDir->excludes("--wav")->excludes("--trace");
  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;
  if (!batch.outDir.empty()) {
    batch.files = files;
    // A template for every file: renderBatch copies it, sets the copy's file and turns its
    // progress and trace off.
    batch.tune = options;
    batch.loops = loops;
    // The progress goes to stderr, so stderr is what is asked about being a terminal; stdout may
    // be redirected without losing the bar.
    return gusplay::renderBatch(batch, std::cerr, ::isatty(STDERR_FILENO) != 0);
  }
  // FILE takes any number of names for the sake of --out-dir, so the limit of one can be checked
  // only here, where that option is known to be absent.
  if (files.size() != 1) {
    std::cerr << kName << ": one FILE at a time, or --out-dir DIR to render many\n";
    return host::kUsageStatus;
  }
  options.file = files.front();

  if (const std::string why = gusplay::whyUnplayable(options.file); !why.empty())
    return failed(options.file, why);
  options.progress = !options.trace;  // the trace shows the rows itself

  // Headless, loops applies even when it was not given, so the default 1 ends the file after one
  // pass, where the window would play on.
  if (!wavPath.empty()) {
    const gusplay::RenderedFile rendered =
        gusplay::renderToFile(options, loops, wavPath, {.files = {options.file}, .directories = {}},
                              std::cout, std::cerr);
    // A failure outranks a stop signal: when a render reports both, the status is 1.
    if (!rendered.failure.empty()) {
      std::cerr << kName << ": " << rendered.failure << '\n';
      return 1;
    }
    return rendered.stopSignal ? host::statusForSignal(rendered.stopSignal) : 0;
  }

  // Find out first, without a window, whether the tune loads at all, and where its song
  // ends when asked to end there.
  if (loopsOption->count() > 0 && loops > 0) {
    if (const std::string failure = gusplay::findSongEnd(options, loops, std::cout);
        !failure.empty())
      return failed(options.file, failure);
  } else {
    // A copy, so that the one-millisecond limit and the silenced output do not carry over to the
    // tune played in the window. The samples and messages are thrown away; only the failure and
    // the signal count.
    gusplay::TuneOptions probe = options;
    probe.seconds = 0.001;
    probe.progress = false;
    probe.trace = false;
    std::ostringstream ignored;
    int stopSignal = 0;
    const std::string failure = gusplay::renderTune(
        probe, [](std::span<const int16_t>) {}, ignored, ignored, &stopSignal);
    if (!failure.empty()) return failed(options.file, failure);
    // A stop signal taken during the probe ends the program here, before a window opens.
    if (stopSignal) return host::statusForSignal(stopSignal);
  }
  host::WindowOptions window;
  window.machine = gusplay::machineConfigFor(options.file);
  window.capturePrefix = "gusplay";
  window.program = kName;
  window.withoutDisplay = "--wav FILE renders the tune without one";
  // Either limit is enough, a given --seconds or a known song length. With neither, no script is
  // set and the tune has no exit step.
  if (options.seconds > 0 || options.songLength > 0) {
    // Close the window once the tune has played for its time.
    host::ScriptStep end;
    end.kind = host::ScriptStep::Kind::Exit;
    end.command = "exit 0";
    window.script = std::vector<host::ScriptStep>{end};
  }
  // The callbacks below capture playing, card and machine by reference, so these must outlive
  // runWindow. The setup fills in card and machine, playTune is handed playing, and the overlay
  // and the key handler read them.
  gusplay::PlayingTune playing;
  std::shared_ptr<pc::Gf1Card> card;
  pc::Machine* machine = nullptr;
  host::MachineSetups setups;
  // Without a card no setup is added, so card and machine stay null for the whole run.
  if (options.card.present) {
    setups.push_back([&](pc::Machine& m) -> std::shared_ptr<void> {
      machine = &m;
      card = host::makeGusCard(options.card);
      pc::attachGf1(m, *card);
      // The returned pointer shares ownership with the local one, so the card lives as long as
      // either is held; attachGf1 itself gets only a reference.
      return card;
    });
  }
  const host::ModuleLabel label = host::readModuleLabel(options.file);
  window.hostKey = [&](int32_t key) { return playerKey(key, playing); };
  window.overlayShown = true;
  window.overlay = [&] {
    // Covers a run without a card as well as a call made before the setup has run.
    if (!card || !machine) return std::vector<std::string>{"no GUS card"};
    // Built anew at each call, so the lines follow the player, the card and the timer rate as they
    // are at that moment.
    std::vector<std::string> lines =
        host::playerOverlayLines(label, playing.player, *card, machine->pit().rateHz());
    lines.emplace_back();
    lines.push_back("Esc/q quit  Space pause  Left/Right order  F10 view  F11 WAV  F12 PNG");
    return lines;
  };
  std::string failure;
  const int status = host::runWindow(
      window,
      [&](pc::Machine& m) {
        // The callback hands nothing back to runWindow, so the reason for a failure leaves through
        // the captured string.
        failure = gusplay::playTune(m, options, std::cout, std::cerr, &playing);
      },
      setups, std::cout, std::cerr);
  // Checked before the status, since runWindow's own result does not carry the tune's failure.
  if (!failure.empty()) return failed(options.file, failure);
  return status;
}
