// SDL's physical key codes to the scan codes (set 1) of the PC keyboard, and SDL's view of
// the host's layout for the BIOS's character translation (keymap.h).
#pragma once

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <optional>

#include "host/common/keymap.h"
#include "platform/keyboard.h"

namespace host {

// The key of the PC keyboard in the place of `scancode`; none for keys it does not have.
// Pause has no make and break of its own; the window sends its fixed sequence on press.
std::optional<pc::KeyCode> pcKeyFor(SDL_Scancode scancode);

// The host's layout as SDL reports it (its video subsystem running): each key of the typing
// area given the character its key code names.
pc::KeyLayout sdlLayout();
// The layout level the modifiers of a press select.
KeyLevel levelOf(Uint16 modifiers);

}  // namespace host
