// Code page 437 with its graphic characters for the control codes, as the text screen and
// the font draw them, and the UTF-8 that the sources and the hosts' keyboards
// give their text in. Below both the hosts and the tools: the issue builder turns the sources'
// text into it, the hosts' keyboard layouts name the characters keys type by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::text {

// The code of a Unicode character, or nothing when code page 437 has none. 00h is given no
// character: the texts never hold it.
std::optional<uint8_t> cp437FromUnicode(char32_t c);

// The character a code is drawn as, in UTF-8 (00h as a blank).
std::string cp437ToUtf8(uint8_t code);
std::string cp437ToUtf8(const uint8_t* codes, std::size_t count);

// UTF-8 text as Unicode characters; on a malformed sequence, decoding stops and `badChar`
// tells how many characters came before it.
struct Utf8Result {
  std::vector<char32_t> chars;
  std::optional<std::size_t> badChar;  // index of the character where decoding failed
};
Utf8Result decodeUtf8(std::string_view text);

}  // namespace tarv::text
