// tarvendel-modwrite DESCRIPTION OUTPUT: writes the MOD or MTM module a text describes
// (the directives are listed in description.h and by --help).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/common/command_line.h"
#include "host/common/output_file.h"
#include "tools/modwriter/description.h"

namespace {

constexpr const char* kDirectives = R"(Directives, one a line ('#' starts a comment):
  mod SIGNATURE [CHANNELS]   M.K. FLT4 6CHN 8CHN OCTA FLT8 16CH, any other four letters, or none
  mtm [CHANNELS]
  title TEXT
  sample N KIND [volume=V] [note=C-3] [name=TEXT]
      KIND: bass squarebass lead softlead pad pluck bell kick snare hihat openhat clap
            crash tom empty
  order P P ...
  cell PATTERN ROW CHANNEL NOTE [INS [EFFECT]]    e.g. cell 0 0 0 C-2 01 A0F
  comment TEXT                                     (MTM)
  poke OFFSET VALUE)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a MOD or MTM module from a text description", "tarvendel-modwrite"};
  app.footer(kDirectives);
  std::string input, output;
  app.add_option("description", input, "The description (- for standard input)")->required();
  app.add_option("output", output, "The module file to write")->required();
  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;
  if (input != "-" && host::sameFile(input, output)) {
    std::cerr << "tarvendel-modwrite: " << output << ": is the description\n";
    return 1;
  }

  std::stringstream text;
  if (input == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(input);
    if (!in) {
      std::cerr << "tarvendel-modwrite: " << input << ": cannot be read: " << std::strerror(errno)
                << '\n';
      return 1;
    }
    text << in.rdbuf();
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = modwriter::buildFromDescription(text.str());
  } catch (const std::exception& e) {
    std::cerr << input << ": " << e.what() << '\n';
    return 1;
  }
  // The module replaces OUTPUT whole or not at all (host/common/output_file.h).
  if (const std::string problem = host::writeWholeFile(output, std::as_bytes(std::span(bytes)));
      !problem.empty()) {
    std::cerr << "tarvendel-modwrite: " << problem << '\n';
    return 1;
  }
  return 0;
}
