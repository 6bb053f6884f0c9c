#include "host/common/headless.h"

#include <memory>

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
  auto session = std::make_unique<Session>(options.machine, setups);
  WavWriter wav;
  if (!options.wavPath.empty()) {
    const std::string problem = wav.open(options.wavPath, pc::AudioTimeline::kOutputRate);
    if (!problem.empty()) {
      errors << "tarvendel: " << problem << "\n";
      return 1;
    }
  }
  ScriptRunner runner(session->machine(), options.script, options.frameCap);
  int stopSignal = 0;
  uint64_t frames = 0;
  ProgramEntry entry = program;
  std::function<ReaderView()> view = options.view;
  // After a `rebuild`: the way back to the screen the script had, before its next step.
  std::unique_ptr<WayBack> wayBack;
  bool ok = true;
  for (;;) {
    pc::Machine& machine = session->machine();
    if (!options.wavPath.empty())
      machine.audio().setSink([&wav](std::span<const int16_t> sound) { wav.write(sound); });
    bool rebuild = false;
    machine.vga().setFrameListener([&] {
      // A stop signal ends the run at a frame end, with the recording finished. It is looked
      // for every few frames: a system call a frame would be a good part of a fast run.
      if (!stopSignal && ++frames % kFramesPerSignalCheck == 0) stopSignal = takeStopSignal();
      if (wayBack && !stopSignal) {
        wayBack->onFrame(machine, view ? view() : ReaderView{});
        if (wayBack->active()) return;
        wayBack.reset();
      }
      if (!stopSignal && runner.atRebuild() && options.watch == nullptr) runner.cannotRebuild();
      if (!stopSignal && runner.atRebuild()) {
        rebuild = true;
        machine.terminate(pc::RunEnded::Why::HostStop, 0);
        return;
      }
      if (!stopSignal) runner.onFrame();
      if ((runner.done() || stopSignal) && machine.programRunning())
        machine.terminate(pc::RunEnded::Why::HostStop, 0);
    });
    const pc::RunEnded ended = machine.run([&] { entry(machine); });
    if (!rebuild && !runner.done() && !stopSignal) {
      // The program ended before the script did; the rest runs on the machine as it was
      // left, with interrupts off so that no handler of the ended program is entered. A
      // `rebuild` there starts the new build as after a running program.
      if (ended.why == pc::RunEnded::Why::Crash) ok = false;
      runner.programEnded(ended);
      machine.cli();
      try {
        machine.waitFor([&] { return runner.done() || stopSignal || rebuild; });
      } catch (const pc::RunEnded&) {
        if (!rebuild) ok = false;
      }
    }
    if (rebuild) {
      const ReaderView was = view ? view() : ReaderView{};
      machine.vga().setFrameListener(nullptr);
      machine.audio().flush();
      machine.audio().setSink(nullptr);
      // Waits on the wall clock for a save that builds, still ended by a stop signal.
      while (!options.watch->poll(100) && !(stopSignal = takeStopSignal())) {
      }
      if (stopSignal) break;
      const Program next = options.watch->program();
      session.reset();
      session = std::make_unique<Session>(options.watch->machine(), next.setups);
      entry = next.entry;
      view = next.view;
      wayBack = options.watch->wayBack(was);
      runner.rebuilt(session->machine());
      continue;
    }
    machine.vga().setFrameListener(nullptr);
    machine.audio().flush();
    machine.audio().setSink(nullptr);
    break;
  }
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
