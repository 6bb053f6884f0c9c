// tarvendel: the virtual PC running the program in a window, or headless from a script.
// The emulated program takes no command line, as on DOS; these options are the host's.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/common/command_line.h"
#include "host/common/data_folder.h"
#include "host/common/gus_command_line.h"
#include "host/common/headless.h"
#include "host/common/issue_source.h"
#include "host/common/issue_watch.h"
#include "host/common/programs.h"
#include "host/common/run_inputs.h"
#include "host/common/script.h"
#include "host/common/stop_signals.h"
#include "host/sdl/window.h"

// What might escape here is a fault of the program itself, which std::terminate reports.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  const auto launched = std::chrono::steady_clock::now();
  host::blockStopSignals();
  CLI::App app{"Tarvendel on the virtual PC: a window by default, or --headless with a script",
               "tarvendel"};
  bool headless = false;
  std::string scriptPath, wavPath, directory;
  uint64_t frameCap = 100000;
  double measureSeconds = 0;
  app.add_flag("--headless", headless, "Run without a window, as fast as possible, from --script");
  app.add_option("--script", scriptPath, "Script of commands, one a line; - for standard input");
  app.add_option("--wav", wavPath, "Record the sound (48 kHz stereo 16-bit) to this WAV file");
  app.add_option("--frames", frameCap, "Fail a scripted run that passes this many frames")
      ->capture_default_str()
      ->check(host::positiveCount(host::kMaxRunFrames));
  app.add_option("--dir", directory,
                 "The program's current directory (default: this one when it holds the tunes, "
                 "otherwise the installed tunes' folder)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--measure", measureSeconds,
                 "Window: measure CPU share, memory and start-up over this many seconds, then "
                 "close")
      ->check(host::finiteNumber())
      // The machine runs all that time, in step with the wall clock.
      ->check(CLI::Range(0.0, host::kMaxRunSeconds));
  host::GusOptions gus;
  host::addGusOptions(app, gus);
  bool testProgram = false;
  CLI::Option* testOption = app.add_flag(
      "--test-program", testProgram, "Run the virtual PC's own test program instead of the reader");
  std::string issuePath;
  app.add_option("--issue", issuePath,
                 "Read this issue in place of Issue #4: a folder of its sources (built as it "
                 "stands) or an issue file from tarvendel-issue build")
      ->check(CLI::ExistingPath)
      ->excludes(testOption);
  bool watch = false;
  app.add_flag("--watch", watch,
               "With --issue DIR: build the issue again at each save in DIR and go back to the "
               "page shown (headless: at the script's rebuild)")
      ->needs("--issue");
  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;
  if (watch && !std::filesystem::is_directory(issuePath)) {
    std::cerr << "tarvendel: --watch follows an issue's folder, not a file: " << issuePath << "\n";
    return 2;
  }
  if (watch && !headless && !scriptPath.empty()) {
    std::cerr << "tarvendel: --watch takes a --script only with --headless\n";
    return 2;
  }
  pc::MachineConfig machine;
  host::IssueSource issue;
  std::unique_ptr<host::FolderIssue> watched;
  if (watch) {
    // Each build's machine is this one, with that build's tunes.
    watched = std::make_unique<host::FolderIssue>(
        issuePath,
        [gus](const tarv::IssueAssets& assets) { return host::readerProgram(gus, assets); },
        [&machine](const tarv::IssueFile& built) {
          pc::MachineConfig config = machine;
          config.servedFiles = host::servedTunes(built);
          return config;
        },
        std::cerr);
    if (!watched->error().empty()) {
      // A build's refusal starts with its place, as editors read it.
      std::cerr << watched->error() << "\n";
      return 1;
    }
  } else if (!issuePath.empty()) {
    issue = host::loadIssue(issuePath);
    if (!issue.issue) {
      std::cerr << "tarvendel: " << issue.error << "\n";
      return 1;
    }
  }
  const tarv::IssueFile* issueFile = watched       ? &watched->issue()
                                     : issue.issue ? &*issue.issue
                                                   : nullptr;
  const tarv::IssueAssets& assets = issueFile ? issueFile->assets() : tarv::issueAssets();
  const host::Program program = testProgram ? host::testProgram()
                                : watched   ? watched->program()
                                            : host::readerProgram(gus, assets);
  const host::MachineSetups& setups = program.setups;

  std::optional<std::vector<host::ScriptStep>> script;
  if (!scriptPath.empty()) {
    const std::string name = scriptPath == "-" ? "standard input" : scriptPath;
    try {
      script = host::readScript(scriptPath);
    } catch (const host::ScriptError& e) {
      std::cerr << "tarvendel: " << name << ", " << e.what() << "\n";
      return 2;
    } catch (const host::ScriptReadError& e) {
      std::cerr << "tarvendel: " << name << ": " << e.what() << "\n";
      return 2;
    }
  }
  const auto given = app.count("--dir") ? std::optional(directory) : std::nullopt;
  // An issue's own tunes are served from memory beside the directory, which then need not
  // hold any.
  if (issueFile) machine.servedFiles = host::servedTunes(*issueFile);
  machine.currentDirectory =
      testProgram || !machine.servedFiles.empty()
          ? given.value_or(".")
          : host::readerDirectory(given, host::firstTuneName(assets), std::cerr);

  // The WAV and the script's shots are written over none of what the run reads.
  host::RunInputs inputs;
  inputs.directories.emplace_back(machine.currentDirectory);
  if (!issuePath.empty()) {
    (std::filesystem::is_directory(issuePath) ? inputs.directories : inputs.files)
        .emplace_back(issuePath);
  }
  if (scriptPath != "-" && !scriptPath.empty()) inputs.files.emplace_back(scriptPath);
  std::vector<std::string> outputs;
  if (!wavPath.empty()) outputs.push_back(wavPath);
  for (const host::ScriptStep& step : script.value_or(std::vector<host::ScriptStep>{}))
    if (step.kind == host::ScriptStep::Kind::Shot) outputs.push_back(step.path);
  for (const std::string& output : outputs) {
    if (const std::string error = host::outputIsAnInput(output, inputs); !error.empty()) {
      std::cerr << "tarvendel: " << error << "\n";
      return 1;
    }
  }

  if (headless) {
    if (!script) {
      std::cerr << "tarvendel: --headless needs --script FILE (or --script - for standard "
                   "input)\n";
      return 2;
    }
    host::HeadlessOptions options;
    options.script = std::move(*script);
    options.wavPath = wavPath;
    options.frameCap = frameCap;
    options.machine = machine;
    options.watch = watched.get();
    options.view = program.view;
    return host::runHeadless(options, program.entry, setups, std::cerr);
  }
  if (!wavPath.empty()) {
    std::cerr << "tarvendel: --wav records only with --headless\n";
    return 2;
  }
  host::WindowOptions options;
  options.machine = machine;
  options.script = std::move(script);
  options.frameCap = frameCap;
  options.measureSeconds = measureSeconds;
  options.launched = launched;
  options.overlay = program.overlay;
  options.watch = watched.get();
  options.view = program.view;
  if (issueFile && !issueFile->title().empty()) options.title = issueFile->title();
  return host::runWindow(options, program.entry, setups, std::cout, std::cerr);
}
