// The decoder of the compressed blocks (LzwStream): a 16-bit decoded length, low
// byte first, followed by LZW codes packed most significant bit first. Codes start 9 bits
// wide; a value of all ones at the current width is no code but an escape that widens the
// following values by one bit. There is no clear code and no end code: decoding ends when
// the declared number of bytes has been written after a whole string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarv {

constexpr int kLzwFirstWidth = 9;
constexpr uint16_t kLzwTableSize = 4096;  // codes 0 to 0xFFF
constexpr uint16_t kLzwMaxCode = 0xFFF;
constexpr std::size_t kLzwLongestString = 3841;  // the root byte and one per code 256..0xFFF
constexpr int kLzwWidestCode = 16;               // wider values cannot name an entry

// One dictionary entry, three bytes as the table has always been laid out.
#pragma pack(push, 1)
struct LzwEntry {
  uint16_t prefixCode;  // the code whose string this entry extends
  uint8_t finalByte;    // the byte this entry appends
};
#pragma pack(pop)
static_assert(sizeof(LzwEntry) == 3);

// The decoder's dictionary and variables. One instance serves the whole program; each
// decode sets it up afresh, so nothing left in it by one call matters to the next.
struct LzwWorkArea {
  std::array<LzwEntry, kLzwTableSize> dictionary;
  uint8_t pendingBits;   // low bits of the last byte taken that no code has used yet
  uint8_t pendingCount;  // how many of them, 0 to 8
  uint8_t codeWidth;
  std::size_t destinationPosition;  // index of the next decoded byte in the destination
  std::size_t sourcePosition;       // index of the next byte of the stream to fetch
  uint16_t lastCode;                // highest code assigned so far
  uint16_t previousCode;
  uint16_t currentCode;
  std::size_t outputCount;  // bytes written so far
  uint16_t declaredLength;
  uint16_t stringLength;  // of the string being written, on the stack in use
  // Strings come out of the prefix chain last byte first; they are turned round on a stack.
  // There are two: while one holds the previous code's string, waiting to be written, the
  // current code's string is collected on the other, and its bottom is the first byte the
  // new entry needs, so each chain is walked once.
  std::array<std::array<uint8_t, kLzwLongestString>, 2> reversalStacks;
  std::array<uint16_t, 2> stackDepths;
  uint8_t stackInUse;  // the one holding the previous code's string
};

enum class LzwStatus : uint8_t {
  complete,     // the declared length was reached exactly at the end of a string
  overrun,      // the last string went past the declared length or past the destination
  invalidCode,  // a code that names no entry of this stream; decoding stopped before it
};

struct LzwOutcome {
  std::size_t written;  // bytes stored in the destination
  LzwStatus status;
};

// Expands `stream` (length field first) into `dest`. Bytes past the end of `stream` read
// as zero, and nothing outside it is read. The destination never receives more than it
// holds: a string that does not fit is cut at its end. A stream that uses a code naming
// no entry assigned by this very stream stops there, so the output never depends on an
// earlier call. Well-formed streams give `complete` and exactly their declared length.
LzwOutcome lzwDecode(LzwWorkArea& work, std::span<const uint8_t> stream, std::span<uint8_t> dest);

// The decoder's steps, for the decoder itself and for tests of its rules.
void lzwReset(LzwWorkArea& work);
uint16_t lzwReadCode(LzwWorkArea& work, std::span<const uint8_t> stream);
void lzwAddEntry(LzwWorkArea& work, uint16_t prefixCode, uint8_t finalByte);

// The value lzwReadCode gives when the widening passes kLzwWidestCode bits.
constexpr uint16_t kLzwNoCode = 0xFFFF;

}  // namespace tarv
