// Parses an executable's command line with CLI11. A bad command line prints CLI11's message
// and ends with status 2, as a script that does not parse does; --help prints and ends
// with 0, and so does --version, with the app's name, version and commit.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "host/common/version.h"

namespace host {

constexpr int kUsageStatus = 2;

// The longest run any option may ask for: the machine's clock counts picoseconds in 64 bits,
// about 106 days, and would overflow from about 9.2 million seconds on.
constexpr double kMaxRunSeconds = 9.0e6;
// As many frames of the slowest mode, 12h at 59.94 a second, are 8.84 million seconds.
constexpr uint64_t kMaxRunFrames = 530'000'000;

// Every floating option takes this first: CLI11 reads "nan" and "inf" as numbers, and NaN
// passes any range check, every comparison with it being false ("--gus-gain: must be a
// finite number, not nan").
inline CLI::Validator finiteNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (CLI::detail::lexical_cast(text, value) && std::isfinite(value)) return {};
        return "must be a finite number, not " + text;
      },
      "FINITE");
}

// A value that must be a number above 0 ("--seconds: must be a number above 0, not -1").
inline CLI::Validator positiveNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (CLI::detail::lexical_cast(text, value) && value > 0) return {};
        return "must be a number above 0, not " + text;
      },
      "POSITIVE");
}

// A count that must be a whole number from 1 to `most` ("--frames: must be a whole number
// above 0, not -1"); CLI11 itself would take a number past 64 bits as the largest there is.
inline CLI::Validator positiveCount(uint64_t most) {
  return CLI::Validator(
      [most](std::string& text) -> std::string {
        uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc::result_out_of_range || (error == std::errc() && value > most))
          return "must be at most " + std::to_string(most) + ", not " + text;
        if (error == std::errc() && stop == end && value > 0) return {};
        return "must be a whole number above 0, not " + text;
      },
      "COUNT");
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
