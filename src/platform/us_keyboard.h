// What the keys of a US keyboard's typing area give, by make code (up to 39h, the space bar),
// plain and with Shift: the BIOS's characters where no other layout is set, and the keys a
// script's text is typed with.
#pragma once

#include "platform/machine_side.h"

namespace pc {

inline constexpr char kUsPlain[] =
    "\0\x1b"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
inline constexpr char kUsShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";

}  // namespace pc
