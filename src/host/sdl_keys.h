// SDL's physical key codes to the scan codes (set 1) of the PC keyboard.
#pragma once

#include <SDL_scancode.h>

#include <optional>

#include "platform/keyboard.h"

namespace host {

// The key of the PC keyboard in the place of `scancode`; none for keys it does not have.
// Pause has no make and break of its own; the window sends its fixed sequence on press.
std::optional<pc::KeyCode> pcKeyFor(SDL_Scancode scancode);

}  // namespace host
