// tarvendel-tunes DIR: writes the three tunes into DIR (the reader's directory).
#include <filesystem>
#include <iostream>

#include "host/common/command_line.h"
#include "host/common/output_file.h"
#include "tools/tunes/tunes.h"

// Parses the target directory, creates it if needed, then composes all tunes in memory before
// writing them one by one; the first failure goes to stderr and ends the run with status 1.
int main(int argc, char** argv) {
  CLI::App app{"Writes zarnetix.000, zarnetix.001 and zarnetix.002", "tarvendel-tunes"};
  std::filesystem::path directory;
  app.add_option("directory", directory, "Where the tunes go")->required();
  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;

  std::error_code error;
  // A directory that already exists sets no error, so the tool can be run again over its own
  // output.
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::cerr << "tarvendel-tunes: " << directory.string() << ": " << error.message() << '\n';
    return 1;
  }
  for (const tunes::Tune& tune : tunes::allTunes()) {
    // An empty string means success; on a failure, tunes written earlier in the loop stay on disk.
    const std::string problem = host::writeWholeFile((directory / tune.fileName).string(),
                                                     std::as_bytes(std::span(tune.bytes)));
    if (!problem.empty()) {
      std::cerr << "tarvendel-tunes: " << problem << '\n';
      return 1;
    }
  }
  return 0;
}
