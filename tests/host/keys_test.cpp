#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "host/sdl/sdl_keys.h"
#include "platform/bios.h"
#include "platform/machine.h"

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

namespace host {
namespace {

// What a press gives through the BIOS: int 16h's scan code and character.
struct Typed {
  uint8_t scan, character;
  bool operator==(const Typed&) const = default;
};

struct Press {
  SDL_Scancode key;
  Uint16 modifiers = 0;
  const char* text = nullptr;  // what the host's text event said, where it said anything
};

// The layout from the labels SDL reports for a host layout, then each press as the window
// makes it: the typed text learned, the modifier keys and the key pressed in the machine.
std::vector<Typed> typeThrough(const std::vector<std::pair<SDL_Scancode, char32_t>>& labels,
                               const std::vector<Press>& presses) {
  pc::Machine m;
  pc::KeyLayout layout;
  for (const auto& [sc, label] : labels) labelKey(layout, *pcKeyFor(sc), label);
  std::vector<Typed> typed;
  for (const Press& p : presses) {
    const pc::KeyCode key = *pcKeyFor(p.key);
    if (p.text) learnTyped(layout, key, levelOf(p.modifiers), firstCharacter(p.text));
    m.bios().setKeyLayout(layout);
    std::vector<pc::KeyCode> held;
    if (p.modifiers & KMOD_SHIFT) held.push_back(*pcKeyFor(SDL_SCANCODE_LSHIFT));
    if (p.modifiers & KMOD_RALT) held.push_back(*pcKeyFor(SDL_SCANCODE_RALT));
    for (const pc::KeyCode& h : held) m.keyboard().press(h);
    m.keyboard().press(key);
    m.keyboard().release(key);
    for (const pc::KeyCode& h : held) m.keyboard().release(h);
    pc::Regs r;
    r.ax = 0;
    m.intr(0x16, r);
    typed.push_back({r.ah(), r.al()});
  }
  return typed;
}

TEST(KeyLayouts, GermanKeysTypeWhatTheyAreLabelledAtTheirOwnScanCodes) {
  // German: Y and Z change places, the umlauts sit where US has punctuation.
  const std::vector<std::pair<SDL_Scancode, char32_t>> german = {
      {SDL_SCANCODE_Y, U'z'},
      {SDL_SCANCODE_Z, U'y'},
      {SDL_SCANCODE_SEMICOLON, U'ö'},
      {SDL_SCANCODE_MINUS, U'ß'},
      {SDL_SCANCODE_2, U'2'},
      {SDL_SCANCODE_Q, U'q'},
      {SDL_SCANCODE_NONUSBACKSLASH, U'<'}};
  const std::vector<Typed> typed =
      typeThrough(german, {{SDL_SCANCODE_Z},
                           {SDL_SCANCODE_Z, KMOD_LSHIFT},
                           {SDL_SCANCODE_Y},
                           {SDL_SCANCODE_SEMICOLON},
                           {SDL_SCANCODE_SEMICOLON, KMOD_LSHIFT},
                           {SDL_SCANCODE_MINUS},
                           {SDL_SCANCODE_2, KMOD_LSHIFT, "\""},  // learned from the text it typed
                           {SDL_SCANCODE_Q, KMOD_RALT, "@"},     // AltGr
                           {SDL_SCANCODE_NONUSBACKSLASH}});
  EXPECT_EQ(typed, (std::vector<Typed>{{0x2C, 'y'},
                                       {0x2C, 'Y'},
                                       {0x15, 'z'},
                                       {0x27, 0x94},  // ö
                                       {0x27, 0x99},  // Ö
                                       {0x0C, 0xE1},  // ß
                                       {0x03, '"'},
                                       {0x10, '@'},
                                       {0x56, '<'}}));
}

TEST(KeyLayouts, FrenchKeysTypeWhatTheyAreLabelledAtTheirOwnScanCodes) {
  // French: A and Q, Z and W change places, M moves right of L, the top row types its
  // accents and symbols plain and its digits with Shift.
  const std::vector<std::pair<SDL_Scancode, char32_t>> french = {
      {SDL_SCANCODE_Q, U'a'}, {SDL_SCANCODE_A, U'q'}, {SDL_SCANCODE_W, U'z'},
      {SDL_SCANCODE_Z, U'w'}, {SDL_SCANCODE_M, U','}, {SDL_SCANCODE_SEMICOLON, U'm'},
      {SDL_SCANCODE_1, U'&'}, {SDL_SCANCODE_2, U'é'}, {SDL_SCANCODE_N, U'n'},
      {SDL_SCANCODE_Y, U'y'}};
  const std::vector<Typed> typed = typeThrough(french, {{SDL_SCANCODE_Q},
                                                        {SDL_SCANCODE_A, KMOD_LSHIFT},
                                                        {SDL_SCANCODE_W},
                                                        {SDL_SCANCODE_SEMICOLON},
                                                        {SDL_SCANCODE_M},
                                                        {SDL_SCANCODE_1},
                                                        {SDL_SCANCODE_1, KMOD_LSHIFT, "1"},
                                                        {SDL_SCANCODE_2},
                                                        {SDL_SCANCODE_Y, KMOD_LSHIFT},
                                                        {SDL_SCANCODE_N}});
  EXPECT_EQ(typed, (std::vector<Typed>{{0x10, 'a'},
                                       {0x1E, 'Q'},
                                       {0x11, 'z'},
                                       {0x27, 'm'},
                                       {0x32, ','},
                                       {0x02, '&'},
                                       {0x02, '1'},
                                       {0x03, 0x82},  // é
                                       {0x15, 'Y'},
                                       {0x31, 'n'}}));
}

TEST(KeyLayouts, OnlyTheTypingAreaMovesAndUnknownCharactersKeepTheUsOnes) {
  pc::KeyLayout layout;
  EXPECT_FALSE(labelKey(layout, *pcKeyFor(SDL_SCANCODE_KP_7), U'7'));  // the keypad stays
  EXPECT_FALSE(labelKey(layout, *pcKeyFor(SDL_SCANCODE_RETURN), U'\r'));
  EXPECT_FALSE(labelKey(layout, *pcKeyFor(SDL_SCANCODE_A), U'\u0101'));  // no code page 437 code
  EXPECT_EQ(layout.plain[0x1E], 0);
  EXPECT_EQ(firstCharacter("\xC3\xA9t\xC3\xA9"), U'é');
  EXPECT_EQ(firstCharacter(""), 0u);
}

}  // namespace
}  // namespace host
