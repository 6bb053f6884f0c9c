// The GUS card's options on an executable's command line (see gus_options.h), the same for
// every host that has them. A bad value ends the parse as CLI11's own checks do.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "host/common/command_line.h"
#include "host/common/gus_options.h"

namespace host {

inline void addGusOptions(CLI::App& app, GusOptions& gus) {
  app.add_option_function<std::string>(
         "--gus",
         [&gus](const std::string& text) {
           if (std::string error = parseGusPort(text, gus); !error.empty())
             throw CLI::ValidationError("--gus", error);
         },
         "The GUS card's base port in hex (210 to 260), or none for a PC without one")
      ->default_str("220");
  app.add_option_function<std::string>(
         "--gus-memory",
         [&gus](const std::string& text) {
           if (std::string error = parseGusMemory(text, gus); !error.empty())
             throw CLI::ValidationError("--gus-memory", error);
         },
         "The GUS card's memory in KB: 256, 512, 768 or 1024")
      ->default_str("1024");
  app.add_option("--gus-gain", gus.gainDb,
                 "The GUS card's output gain in dB, -60 to 24 (0 sums its voices at unity)")
      ->capture_default_str()
      ->check(finiteNumber())
      ->check(CLI::Range(-60.0, 24.0));
}

}  // namespace host
