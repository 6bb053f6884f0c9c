// Parses an executable's command line with CLI11. A bad command line prints CLI11's message
// and ends with status 2, as a script that does not parse does; --help prints and ends
// with 0, and so does --version, with the app's name, version and commit.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "host/common/version.h"

namespace host {

constexpr int kUsageStatus = 2;

// A value that must be a number above 0 ("--frames: must be a number above 0, not -1").
inline CLI::Validator positiveNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (CLI::detail::lexical_cast(text, value) && value > 0) return {};
        return "must be a number above 0, not " + text;
      },
      "POSITIVE");
}

// The status to end with, or nothing when the command line was good. The app is named
// (CLI::App{description, name}) as the executable is installed, which --version says.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
  app.set_version_flag("--version", versionLine(app.get_name()));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace host
