// The machine both editions of the web page run the program on, interactively or for a
// script.
#pragma once

#include "platform/machine.h"

namespace host {

// The program's directory in the page's file system: the page puts the tunes there.
inline constexpr const char* kWebProgramDirectory = "/tarvendel";

inline pc::MachineConfig webMachine() {
  pc::MachineConfig config;
  config.currentDirectory = kWebProgramDirectory;
  return config;
}

}  // namespace host
