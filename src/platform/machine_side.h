// Included by every header of the machine's own side: the machine, its devices, the
// BIOS and DOS. The program's libraries are compiled with TARV_PROGRAM_CODE defined and see
// the machine only through platform/cpu.h, so one of these headers there stops the build.
#pragma once

#ifdef TARV_PROGRAM_CODE
#error \
    "program code includes a header of the machine's side; the program reaches the machine only through platform/cpu.h"
#endif
