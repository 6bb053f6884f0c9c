// What every executable answers to --version: its name, the project's version and the
// commit it was built from ("tarvendel 1.0.0 (abc1234)").
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace host {

std::string versionLine(std::string_view program);

// For an executable that parses no command line with CLI11 (the benchmarks): whether its one
// argument is --version, the version line then printed on `out`.
bool printedVersion(int argc, char** argv, std::string_view program, std::ostream& out);

}  // namespace host
