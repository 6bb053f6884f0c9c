// The host's keyboard layout in the virtual PC, as KEYB gave DOS one: the scan codes stay
// those of the key's place (what a program's own keyboard handler sees), while the BIOS's
// character translation gives what the keys of the typing area are labelled with. The
// host reports a key's label (the character it types unmodified) and, where it knows it,
// the text one press typed; host-neutral, so that every host builds the same layout.
#pragma once

#include <string_view>

#include "platform/bios.h"
#include "platform/keyboard.h"

namespace host {

enum class KeyLevel { Plain, Shifted, AltGr };

// The keys whose characters a layout moves: letters, digits and punctuation.
bool inTypingArea(pc::KeyCode key);

// From a key's label (Unicode; a letter's capital goes with Shift). False, and nothing set,
// for a key outside the typing area or a character code page 437 does not have.
bool labelKey(pc::KeyLayout& layout, pc::KeyCode key, char32_t label);
// What a press typed at `level`, learned for that key.
bool learnTyped(pc::KeyLayout& layout, pc::KeyCode key, KeyLevel level, char32_t typed);

// The first character of UTF-8 text; 0 for none or a malformed start.
char32_t firstCharacter(std::string_view utf8);

}  // namespace host
