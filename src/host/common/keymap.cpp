#include "host/common/keymap.h"

#include "text/cp437.h"

namespace host {

namespace {
// The capital of a small letter of Latin-1 (which holds the letters code page 437 has); 0
// for anything else.
char32_t capitalOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return 0;
}

std::optional<uint8_t> codeOf(char32_t c) {
  if (c < 0x21 || c == 0x7F) return std::nullopt;  // controls and space are no labels
  return tarv::text::cp437FromUnicode(c);
}
}  // namespace

bool inTypingArea(pc::KeyCode key) {
  if (key.extended) return false;
  const uint8_t m = key.make;
  return (m >= 0x02 && m <= 0x0D) || (m >= 0x10 && m <= 0x1B) || (m >= 0x1E && m <= 0x29) ||
         (m >= 0x2B && m <= 0x35) || m == 0x56;
}

bool labelKey(pc::KeyLayout& layout, pc::KeyCode key, char32_t label) {
  const auto code = codeOf(label);
  if (!inTypingArea(key) || !code) return false;
  layout.plain[key.make] = *code;
  if (const auto capital = codeOf(capitalOf(label))) layout.shifted[key.make] = *capital;
  return true;
}

bool learnTyped(pc::KeyLayout& layout, pc::KeyCode key, KeyLevel level, char32_t typed) {
  const auto code = codeOf(typed);
  if (!inTypingArea(key) || !code) return false;
  switch (level) {
    case KeyLevel::Plain:
      layout.plain[key.make] = *code;
      break;
    case KeyLevel::Shifted:
      layout.shifted[key.make] = *code;
      break;
    case KeyLevel::AltGr:
      layout.altGr[key.make] = *code;
      break;
  }
  return true;
}

char32_t firstCharacter(std::string_view utf8) {
  const tarv::text::Utf8Result decoded = tarv::text::decodeUtf8(utf8);
  return decoded.chars.empty() ? 0 : decoded.chars.front();
}

}  // namespace host
