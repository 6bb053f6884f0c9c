#include "tools/lzw/lzw_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace tarv {
namespace {

constexpr uint32_t kMaxCode = 0xFFF;
constexpr uint32_t kTableSize = 4096;
constexpr uint16_t kNone = 0;  // no child: children are always codes of 256 and up

uint32_t escapeOf(int width) { return (uint32_t{1} << width) - 1; }

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> bit) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  // The rest of the last byte holds zero bits.
  void finish() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

// What the reader's dictionary holds at each point of its decoding, kept as a trie (first
// child and next sibling per code) so that the longest known string at the input position
// can be found.
class Dictionary {
 public:
  Dictionary() {
    firstChild_.fill(kNone);
    nextSibling_.fill(kNone);
  }

  // The code the reader gives its next entry when the width is `width` at assignment
  // time, or a value above kMaxCode when it stores none.
  uint32_t nextCode(int width) const {
    if (lastCode_ >= kMaxCode) return kMaxCode + 1;
    uint32_t code = lastCode_ + 1;
    if (code == escapeOf(width)) ++code;
    return code;
  }

  // The reader's assignment step, with the width in force at that moment.
  void add(uint16_t prefix, uint8_t byte, int width) {
    const uint32_t code = nextCode(width);
    if (lastCode_ >= kMaxCode) return;
    lastCode_ = code;
    if (code > kMaxCode) return;
    if (child(prefix, byte) != kNone) return;  // the older code serves as well
    finalByte_[code] = byte;
    nextSibling_[code] = firstChild_[prefix];
    firstChild_[prefix] = static_cast<uint16_t>(code);
  }

  uint16_t child(uint16_t code, uint8_t byte) const {
    for (uint16_t c = firstChild_[code]; c != kNone; c = nextSibling_[c]) {
      if (finalByte_[c] == byte) return c;
    }
    return kNone;
  }

 private:
  std::array<uint16_t, kTableSize> firstChild_;
  std::array<uint16_t, kTableSize> nextSibling_;
  std::array<uint8_t, kTableSize> finalByte_{};
  uint32_t lastCode_ = 255;
};

}  // namespace

std::vector<uint8_t> lzwEncode(std::span<const uint8_t> data, LzwParse parse) {
  if (data.size() > kLzwLongestInput) {
    throw std::length_error("an LzwStream holds at most 65535 bytes");
  }
  std::vector<uint8_t> out;
  out.reserve(data.size() + 16);
  out.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  out.push_back(static_cast<uint8_t>(data.size() >> 8));
  BitWriter bits(out);
  int width = 9;
  if (data.empty()) {
    // The reader writes the first code's string whatever the length, so one code must be
    // there for it to read; the length 0 tells the reader's caller to keep none of it.
    bits.put(0, width);
    bits.finish();
    return out;
  }

  Dictionary dict;
  const std::size_t n = data.size();
  // Codes of the known strings starting at `at`, one per length: path[l - 1] has length l.
  std::vector<uint16_t> path, ahead;
  auto knownStrings = [&](std::size_t at, std::vector<uint16_t>& codes) {
    codes.clear();
    uint16_t code = data[at];
    codes.push_back(code);
    while (at + codes.size() < n) {
      code = dict.child(code, data[at + codes.size()]);
      if (code == kNone) break;
      codes.push_back(code);
    }
  };
  std::size_t pos = 0;
  bool havePrevious = false;
  uint16_t previousCode = 0;
  std::size_t previousPos = 0, previousLength = 0;
  while (pos < n) {
    knownStrings(pos, path);
    std::size_t length = path.size();
    // The entry the reader assigns while reading this very code: the previous string and
    // its own first byte. It may be sent before the reader has finished making it.
    bool pending = false;
    uint32_t pendingCode = dict.nextCode(width);
    if (havePrevious && pendingCode <= kMaxCode && previousLength + 1 > length &&
        pos + previousLength < n &&
        std::memcmp(&data[pos], &data[previousPos], previousLength) == 0 &&
        data[pos + previousLength] == data[pos]) {
      pending = true;
      length = previousLength + 1;
    }
    if (parse == LzwParse::flexible && !pending && length < n - pos) {
      // A shorter string wins when it and the longest one after it reach further than the
      // longest string now and the one after that (ties go to the longer string).
      std::size_t bestReach = 0;
      for (std::size_t l = length; l >= 1; --l) {
        knownStrings(pos + l, ahead);  // pos + l < n: the longest string ends before n
        if (l + ahead.size() > bestReach) {
          bestReach = l + ahead.size();
          length = l;
        }
      }
    }
    const uint16_t code = pending ? uint16_t{0} : path[length - 1];

    uint32_t value = code;
    if (pending) {
      // Its value depends on the width the escapes leave, since the escape of that width is
      // skipped; widen until the value it then takes fits.
      while (pendingCode >= escapeOf(width)) {
        bits.put(escapeOf(width), width);
        ++width;
        pendingCode = dict.nextCode(width);
      }
      value = pendingCode;
    } else {
      while (value >= escapeOf(width)) {
        bits.put(escapeOf(width), width);
        ++width;
      }
    }
    bits.put(value, width);
    if (havePrevious) dict.add(previousCode, data[pos], width);

    havePrevious = true;
    previousCode = static_cast<uint16_t>(value);
    previousPos = pos;
    previousLength = length;
    pos += length;
  }
  bits.finish();
  return out;
}

}  // namespace tarv
