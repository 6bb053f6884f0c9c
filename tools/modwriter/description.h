// A module described in a small text, for `tarvendel-modwrite` and for anyone who wants a
// fixture module without writing C++. One directive a line; '#' starts a comment.
//
//   mod M.K.                 MOD with that signature; "mod 32CH 32" gives an unknown one its
//                            channel count, "mod none" the 15-sample layout without signature
//   mtm 4                    MTM whose grid patterns give tracks to 4 channels
//   title TEXT
//   sample N KIND [volume=V] [note=C-3] [name=TEXT]
//                            sample N synthesised: bass squarebass lead softlead pad pluck bell
//                            (pitched) or kick snare hihat openhat clap crash tom (drums, made
//                            for the rate of `note`, C-3 unless given), or empty; name= takes
//                            the rest of the line
//   order 0 1 0              order list (and song length)
//   cell P R C NOTE INS FX   pattern P, row R, channel C, cell text as `parseCell` reads it
//   comment TEXT             one MTM comment line
//   poke OFFSET VALUE        one byte of the finished file, inside it (numbers decimal or
//                            0x hex)
//
// The first directive must be `mod` or `mtm`. Every number is checked against the field,
// place or count it gives (a channel 0 to channels - 1, a row 0 to 63, a pattern 0 to 255,
// a volume 0 to 64, a byte 0 to 255) before it is used. Errors throw std::invalid_argument
// naming the line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace modwriter {

std::vector<uint8_t> buildFromDescription(std::string_view text);

}  // namespace modwriter
