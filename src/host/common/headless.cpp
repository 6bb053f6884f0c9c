#include "host/common/headless.h"

#include "host/common/runner.h"
#include "host/common/stop_signals.h"
#include "host/common/wav_writer.h"
#include "platform/audio/timeline.h"
#include "platform/vga.h"

namespace host {

namespace {
constexpr uint64_t kFramesPerSignalCheck = 16;
}  // namespace

int runHeadless(const HeadlessOptions& options, const ProgramEntry& program,
                const MachineSetups& setups, std::ostream& errors) {
  Session session(options.machine, setups);
  pc::Machine& machine = session.machine();
  WavWriter wav;
  if (!options.wavPath.empty()) {
    const std::string problem = wav.open(options.wavPath, pc::AudioTimeline::kOutputRate);
    if (!problem.empty()) {
      errors << "tarvendel: " << problem << "\n";
      return 1;
    }
    machine.audio().setSink([&wav](std::span<const int16_t> frames) { wav.write(frames); });
  }
  ScriptRunner runner(machine, options.script, options.frameCap);
  int stopSignal = 0;
  uint64_t frames = 0;
  machine.vga().setFrameListener([&] {
    // A stop signal ends the run at a frame end, with the recording finished. It is looked
    // for every few frames: a system call a frame would be a good part of a fast run.
    if (!stopSignal && ++frames % kFramesPerSignalCheck == 0) stopSignal = takeStopSignal();
    if (!stopSignal) runner.onFrame();
    if ((runner.done() || stopSignal) && machine.programRunning())
      machine.terminate(pc::RunEnded::Why::HostStop, 0);
  });
  const pc::RunEnded ended = machine.run([&] { program(machine); });
  bool ok = true;
  if (!runner.done() && !stopSignal) {
    // The program ended before the script did; the rest runs on the machine as it was left,
    // with interrupts off so that no handler of the ended program is entered.
    if (ended.why == pc::RunEnded::Why::Crash) ok = false;
    runner.programEnded(ended);
    machine.cli();
    try {
      machine.waitFor([&] { return runner.done() || stopSignal; });
    } catch (const pc::RunEnded&) {
      ok = false;
    }
  }
  machine.vga().setFrameListener(nullptr);
  machine.audio().flush();
  machine.audio().setSink(nullptr);
  const std::string wavProblem = wav.close();
  if (stopSignal) return statusForSignal(stopSignal);
  if (runner.failed()) {
    errors << "tarvendel: " << runner.error() << "\n";
    return 1;
  }
  if (!wavProblem.empty()) {
    errors << "tarvendel: " << wavProblem << "\n";
    return 1;
  }
  if (!ok) {
    errors << "tarvendel: the program crashed\n";
    return 1;
  }
  return 0;
}

}  // namespace host
