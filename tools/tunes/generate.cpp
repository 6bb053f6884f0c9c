// tarvendel-tunes DIR: writes the three tunes into DIR (the reader's directory).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/common/command_line.h"
#include "tools/tunes/tunes.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes zarnetix.000, zarnetix.001 and zarnetix.002"};
  std::filesystem::path directory;
  app.add_option("directory", directory, "Where the tunes go")->required();
  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;

  std::filesystem::create_directories(directory);
  for (const tunes::Tune& tune : tunes::allTunes()) {
    const std::filesystem::path path = directory / tune.fileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tune.bytes.data()),
              static_cast<std::streamsize>(tune.bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << path << '\n';
      return 1;
    }
  }
  return 0;
}
