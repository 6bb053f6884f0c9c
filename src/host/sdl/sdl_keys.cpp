#include "host/sdl/sdl_keys.h"

namespace host {

std::optional<pc::KeyCode> pcKeyFor(SDL_Scancode scancode) {
  struct Entry {
    SDL_Scancode sdl;
    pc::KeyCode pc;
  };
  // From the one table of the PC keyboard's keys.
  static constexpr Entry kTable[] = {
#define PC_KEY(make, extended, sdl, code, name) {sdl, {make, (extended) != 0}},
#include "platform/pc_keys.def"
#undef PC_KEY
  };
  for (const Entry& e : kTable) {
    if (e.sdl == scancode) return e.pc;
  }
  return std::nullopt;
}

pc::KeyLayout sdlLayout() {
  pc::KeyLayout layout;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const auto key = pcKeyFor(SDL_Scancode(sc));
    if (!key) continue;
    const SDL_Keycode label = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    // Key codes of keys without a character carry the scan-code mask.
    if (label > 0 && !(label & SDLK_SCANCODE_MASK)) labelKey(layout, *key, char32_t(label));
  }
  return layout;
}

KeyLevel levelOf(Uint16 modifiers) {
  if (modifiers & (KMOD_MODE | KMOD_RALT)) return KeyLevel::AltGr;
  if (modifiers & KMOD_SHIFT) return KeyLevel::Shifted;
  return KeyLevel::Plain;
}

}  // namespace host
