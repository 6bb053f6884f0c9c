// The virtual PC's own test program, run by the hosts with --test-program and by the hosts'
// tests: a small DOS program that checks the picture, the palette and the keys without the
// reader's content. It sets mode 12h, draws a test card into the planes, fades its palette
// in by retrace, and reads keys through its own IRQ 1 handler:
//   cursor keys (either block)  move the highlight over the 16 colour tiles
//   1 to 9                      end the program with that return code
//   Esc                         fade out, back to text mode, a farewell line, return code 0
#pragma once

#include "platform/cpu.h"

namespace testprog {

void run(pc::Cpu& machine);

}  // namespace testprog
