// The writer of LzwStreams for preparing an issue's content. It is not part of the reader:
// it assigns codes by the reader's own rule (including the value skipped at each width),
// sends the widening escape before every code that needs the wider width, and fills the
// last byte with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarv {

constexpr std::size_t kLzwLongestInput = 65535;  // the length field has 16 bits

// How the input is cut into dictionary strings. Greedy takes the longest known string at
// each point; flexible takes the one that, with the longest string after it, reaches
// furthest, which gives shorter streams in the same format.
enum class LzwParse { greedy, flexible };

// The complete stream: the 16-bit length, low byte first, then the codes. Throws
// std::length_error for input longer than kLzwLongestInput.
std::vector<uint8_t> lzwEncode(std::span<const uint8_t> data, LzwParse parse = LzwParse::flexible);

}  // namespace tarv
