// What only the whole program's edition of the web page has: scripts of the headless host's
// language, run synchronously on a machine of their own with no wall clock, so that their
// frames equal the native headless host's. The edition the page starts with leaves this out
// (with the script parser, the streams and libpng it needs).
#include <emscripten.h>

#include <iostream>
#include <sstream>

#include "host/common/headless.h"
#include "host/common/programs.h"
#include "host/common/script.h"
#include "host/web/web_machine.h"

extern "C" {

// Runs a script of the headless host's language on a machine of its own, in the current
// directory of the page's file system (where its shots land). Returns the headless host's
// exit status: 0, 1 for a failed run, 2 for a script that does not parse.
EMSCRIPTEN_KEEPALIVE int web_run_script(const char* text) {
  std::istringstream in(text);
  host::HeadlessOptions options;
  try {
    options.script = host::parseScript(in);
  } catch (const host::ScriptError& e) {
    std::cerr << "tarvendel: script, " << e.what() << "\n";
    return 2;
  }
  options.machine = host::webMachine();
  const host::Program program = host::readerProgramWithoutOverlay(host::GusOptions{});
  return host::runHeadless(options, program.entry, program.setups, std::cerr);
}

}  // extern "C"
