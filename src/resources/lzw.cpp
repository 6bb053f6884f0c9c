#include "resources/lzw.h"

#include <algorithm>
#include <cstring>

namespace tarv {
namespace {

// Marks a value that the assignment rule stepped over (an escape at the width in force),
// so that a stream sending it later is seen to name nothing.
constexpr uint16_t kSkippedEntry = 0xFFFF;

uint8_t streamByte(std::span<const uint8_t> stream, std::size_t index) {
  return index < stream.size() ? stream[index] : 0;
}

uint32_t escapeValue(int width) { return (uint32_t{1} << width) - 1; }

// True when `code` names an entry that this stream has assigned (or a single byte).
bool isAssigned(const LzwWorkArea& work, uint16_t code) {
  if (code < 256) return true;
  return code <= work.lastCode && code <= kLzwMaxCode &&
         work.dictionary[code].prefixCode != kSkippedEntry;
}

// Collects the string of `code` on reversal stack `which`. The stack grows downwards from
// its end: the chain gives the last byte first, so once the walk reaches the root the
// string lies in order at the stack's top and goes out in one copy.
void stackString(LzwWorkArea& work, int which, uint16_t code) {
  uint8_t* const end =
      work.reversalStacks[static_cast<std::size_t>(which)].data() + kLzwLongestString;
  uint8_t* top = end;
  const LzwEntry* dictionary = work.dictionary.data();
  while (code >= 256) {
    *--top = dictionary[code].finalByte;
    code = dictionary[code].prefixCode;
  }
  *--top = static_cast<uint8_t>(code);
  work.stackDepths[static_cast<std::size_t>(which)] = static_cast<uint16_t>(end - top);
}

const uint8_t* topOf(const LzwWorkArea& work, int which) {
  const auto w = static_cast<std::size_t>(which);
  return work.reversalStacks[w].data() + kLzwLongestString - work.stackDepths[w];
}

}  // namespace

void lzwReset(LzwWorkArea& work) {
  for (int b = 0; b < 256; ++b) {
    work.dictionary[b] = LzwEntry{static_cast<uint16_t>(b), static_cast<uint8_t>(b)};
  }
  work.pendingBits = 0;
  work.pendingCount = 0;
  work.codeWidth = kLzwFirstWidth;
  work.lastCode = 255;
}

uint16_t lzwReadCode(LzwWorkArea& work, std::span<const uint8_t> stream) {
  for (;;) {
    // The pending bits are the code's most significant ones; the rest come from the next
    // one or two bytes, fetched as a 16-bit window with the first byte as its high half.
    const int need = work.codeWidth - work.pendingCount;  // 1 to 16 bits
    const std::size_t at = work.sourcePosition;
    const uint32_t window = uint32_t{streamByte(stream, at)} << 8 | streamByte(stream, at + 1);
    const int taken = (need + 7) >> 3;  // whole bytes used up
    const int spare = taken * 8 - need;
    const uint32_t value = uint32_t{work.pendingBits} << need | window >> (16 - need);
    work.pendingBits = static_cast<uint8_t>((window >> (16 - taken * 8)) & escapeValue(spare));
    work.pendingCount = static_cast<uint8_t>(spare);
    work.sourcePosition = at + static_cast<std::size_t>(taken);
    if (value != escapeValue(work.codeWidth)) return static_cast<uint16_t>(value);
    if (work.codeWidth == kLzwWidestCode) return kLzwNoCode;
    ++work.codeWidth;
  }
}

void lzwAddEntry(LzwWorkArea& work, uint16_t prefixCode, uint8_t finalByte) {
  if (work.lastCode >= kLzwMaxCode) return;  // the dictionary is full
  ++work.lastCode;
  // The escape of the width in force never names an entry.
  if (work.lastCode == escapeValue(work.codeWidth)) {
    if (work.lastCode <= kLzwMaxCode) work.dictionary[work.lastCode].prefixCode = kSkippedEntry;
    ++work.lastCode;
  }
  if (work.lastCode > kLzwMaxCode) return;  // the skip at 12 bits carried it past the table
  work.dictionary[work.lastCode] = LzwEntry{prefixCode, finalByte};
}

LzwOutcome lzwDecode(LzwWorkArea& work, std::span<const uint8_t> stream, std::span<uint8_t> dest) {
  lzwReset(work);
  work.declaredLength = static_cast<uint16_t>(streamByte(stream, 0) | streamByte(stream, 1) << 8);
  work.outputCount = 0;
  work.sourcePosition = 2;
  work.destinationPosition = 0;

  work.previousCode = lzwReadCode(work, stream);
  if (work.previousCode >= 256) return {0, LzwStatus::invalidCode};
  work.stackInUse = 0;
  stackString(work, 0, work.previousCode);
  for (;;) {
    const int held = work.stackInUse;
    const int other = 1 - held;
    work.currentCode = lzwReadCode(work, stream);
    // A code not yet assigned can only be the one this step assigns: the previous string
    // followed by its own first byte. The look-ahead after the last code lands here too.
    const bool known = isAssigned(work, work.currentCode);
    if (known) stackString(work, other, work.currentCode);
    lzwAddEntry(work, work.previousCode, *topOf(work, known ? other : held));
    if (!known && isAssigned(work, work.currentCode)) stackString(work, other, work.currentCode);

    // Write the previous code's string, first byte first, as far as the destination holds.
    work.stringLength = work.stackDepths[static_cast<std::size_t>(held)];
    const std::size_t room = dest.size() - work.destinationPosition;
    const std::size_t count = std::min<std::size_t>(work.stringLength, room);
    if (count > 0) std::memcpy(dest.data() + work.destinationPosition, topOf(work, held), count);
    work.destinationPosition += count;
    work.outputCount += count;
    if (count < work.stringLength) return {work.destinationPosition, LzwStatus::overrun};

    if (work.outputCount >= work.declaredLength) {
      const bool exact = work.outputCount == work.declaredLength;
      return {work.destinationPosition, exact ? LzwStatus::complete : LzwStatus::overrun};
    }
    work.previousCode = work.currentCode;
    if (!isAssigned(work, work.previousCode)) {
      return {work.destinationPosition, LzwStatus::invalidCode};
    }
    work.stackInUse = static_cast<uint8_t>(other);
  }
}

}  // namespace tarv
