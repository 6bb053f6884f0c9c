// tarvendel-gusplay FILE: plays a MOD or MTM module as the reader's own GUS player plays it,
// through the emulated card, in a window with its sound or headless into a WAV file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "host/host.h"
#include "host/wav_writer.h"
#include "host/window.h"
#include "platform/gf1.h"
#include "tools/gusplay/tuneplayer.h"

int main(int argc, char** argv) {
  CLI::App app{"Plays a MOD or MTM module through the reader's GUS player on the virtual PC"};
  gusplay::TuneOptions options;
  std::string wavPath;
  std::string memory = "1024";
  std::string port = "220";
  app.add_option("FILE", options.file, "The module (MOD or MTM)")->required();
  app.add_option("--wav", wavPath, "Render headless into this WAV file (48 kHz stereo)");
  app.add_option("--seconds", options.seconds, "Seconds to play (with --wav: default 60)");
  app.add_flag("--trace", options.trace,
               "Print one line per row played, with its time from the first row");
  app.add_option("--gus-memory", memory, "The card's memory in KB: 256, 512, 768 or 1024");
  app.add_option("--gus", port, "The card's base port, 210 to 260");
  CLI11_PARSE(app, argc, argv);

  for (const std::string& error :
       {pc::parseGusMemory(memory, options.card), pc::parseGusPort(port, options.card)}) {
    if (!error.empty()) {
      std::cerr << "tarvendel-gusplay: " << error << '\n';
      return 2;
    }
  }
  options.progress = !options.trace;  // the trace shows the rows itself

  if (!wavPath.empty()) {
    if (options.seconds <= 0) options.seconds = 60;
    host::WavWriter wav;
    if (std::string error = wav.open(wavPath); !error.empty()) {
      std::cerr << "tarvendel-gusplay: " << error << '\n';
      return 1;
    }
    const std::string failure = gusplay::renderTune(
        options, [&wav](std::span<const int16_t> frames) { wav.write(frames); }, std::cout,
        std::cerr);
    const std::string closeError = wav.close();
    if (!failure.empty()) {
      std::cerr << "tarvendel-gusplay: " << options.file << ": " << failure << '\n';
      return 1;
    }
    if (!closeError.empty()) {
      std::cerr << "tarvendel-gusplay: " << closeError << '\n';
      return 1;
    }
    return 0;
  }

  // Find out first, without a window, whether the tune loads at all.
  {
    gusplay::TuneOptions probe = options;
    probe.seconds = 0.001;
    probe.progress = false;
    probe.trace = false;
    std::ostringstream ignored;
    const std::string failure = gusplay::renderTune(
        probe, [](std::span<const int16_t>) {}, ignored, ignored);
    if (!failure.empty()) {
      std::cerr << "tarvendel-gusplay: " << options.file << ": " << failure << '\n';
      return 1;
    }
  }
  host::WindowOptions window;
  window.machine = gusplay::machineConfigFor(options.file);
  window.machine.lowLatencyAudio = true;
  if (options.seconds > 0) {
    // Close the window once the tune has played for its time.
    host::ScriptStep end;
    end.kind = host::ScriptStep::Kind::Exit;
    end.command = "exit 0";
    window.script = std::vector<host::ScriptStep>{end};
  }
  host::MachineSetups setups;
  if (options.card.present) {
    setups.push_back([&](pc::Machine& m) -> std::shared_ptr<void> {
      auto card = std::make_shared<pc::Gf1Card>(options.card.basePort, options.card.memoryKb);
      pc::attachGf1(m, *card);
      return card;
    });
  }
  std::string failure;
  const int status = host::runWindow(
      window,
      [&](pc::Machine& m) { failure = gusplay::playTune(m, options, std::cout, std::cerr); },
      setups, std::cout, std::cerr);
  if (!failure.empty()) {
    std::cerr << "tarvendel-gusplay: " << options.file << ": " << failure << '\n';
    return 1;
  }
  return status;
}
