#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "host/sdl_keys.h"

namespace host {
namespace {

TEST(SdlKeys, PhysicalKeysMapToSetOneScanCodes) {
  struct Case {
    SDL_Scancode sdl;
    uint8_t make;
    bool extended;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false},    {SDL_SCANCODE_A, 0x1E, false},
      {SDL_SCANCODE_Z, 0x2C, false},         {SDL_SCANCODE_1, 0x02, false},
      {SDL_SCANCODE_0, 0x0B, false},         {SDL_SCANCODE_RETURN, 0x1C, false},
      {SDL_SCANCODE_KP_ENTER, 0x1C, true},   {SDL_SCANCODE_UP, 0x48, true},
      {SDL_SCANCODE_KP_8, 0x48, false},      {SDL_SCANCODE_DOWN, 0x50, true},
      {SDL_SCANCODE_KP_2, 0x50, false},      {SDL_SCANCODE_LEFT, 0x4B, true},
      {SDL_SCANCODE_RIGHT, 0x4D, true},      {SDL_SCANCODE_F1, 0x3B, false},
      {SDL_SCANCODE_F10, 0x44, false},       {SDL_SCANCODE_F11, 0x57, false},
      {SDL_SCANCODE_F12, 0x58, false},       {SDL_SCANCODE_LCTRL, 0x1D, false},
      {SDL_SCANCODE_RCTRL, 0x1D, true},      {SDL_SCANCODE_LALT, 0x38, false},
      {SDL_SCANCODE_RALT, 0x38, true},       {SDL_SCANCODE_DELETE, 0x53, true},
      {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_SPACE, 0x39, false},
      {SDL_SCANCODE_LSHIFT, 0x2A, false},    {SDL_SCANCODE_RSHIFT, 0x36, false},
  };
  for (const Case& c : cases) {
    const auto key = pcKeyFor(c.sdl);
    ASSERT_TRUE(key) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(key->make, c.make) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(key->extended, c.extended) << SDL_GetScancodeName(c.sdl);
  }
}

TEST(SdlKeys, ScriptNamesAndPhysicalKeysAgree) {
  // A script's `key up` and the window's cursor-up key must send the same bytes.
  struct Case {
    const char* name;
    SDL_Scancode sdl;
  };
  for (const Case c : {Case{"up", SDL_SCANCODE_UP}, Case{"kp8", SDL_SCANCODE_KP_8},
                       Case{"kpenter", SDL_SCANCODE_KP_ENTER}, Case{"del", SDL_SCANCODE_DELETE},
                       Case{"esc", SDL_SCANCODE_ESCAPE}, Case{"f4", SDL_SCANCODE_F4},
                       Case{"lalt", SDL_SCANCODE_LALT}, Case{"q", SDL_SCANCODE_Q}}) {
    EXPECT_EQ(pc::keyByName(c.name), pcKeyFor(c.sdl)) << c.name;
  }
}

TEST(SdlKeys, KeysThePcLacksAreNotSent) {
  EXPECT_FALSE(pcKeyFor(SDL_SCANCODE_VOLUMEUP));
  EXPECT_FALSE(pcKeyFor(SDL_SCANCODE_F13));
}

}  // namespace
}  // namespace host
