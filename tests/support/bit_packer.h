// Builds LzwStreams bit by bit, so that tests can state exactly which values at which widths
// a stream carries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tarv::testing {

class BitPacker {
 public:
  explicit BitPacker(uint16_t declaredLength)
      : bytes_{static_cast<uint8_t>(declaredLength & 0xFF),
               static_cast<uint8_t>(declaredLength >> 8)} {}

  BitPacker& put(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> bit) & 1));
      if (++count_ == 8) flushByte();
    }
    return *this;
  }
  BitPacker& put(std::initializer_list<std::pair<uint32_t, int>> values) {
    for (auto [value, width] : values) put(value, width);
    return *this;
  }
  // Zero fill to the byte boundary.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (count_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    return out;
  }

 private:
  void flushByte() {
    bytes_.push_back(acc_);
    acc_ = 0;
    count_ = 0;
  }
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

}  // namespace tarv::testing
