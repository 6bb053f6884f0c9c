#include "host/common/version.h"

// Written by the build (cmake/build_info.cmake); only this file includes it, so a new
// commit recompiles this file alone.
#include "tarv_build_info.h"

namespace host {

std::string versionLine(std::string_view program) {
  return std::string(program) + " " TARV_VERSION " (" TARV_COMMIT ")";
}

bool printedVersion(int argc, char** argv, std::string_view program, std::ostream& out) {
  if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
  out << versionLine(program) << '\n';
  return true;
}

}  // namespace host
