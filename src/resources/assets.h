// The assets that the program carries inside itself: menu pages, item tables, the
// compressed articles, the font, the palettes, the pictures, the farewell screen and the
// strings. The issue builder generates their values from the issue's sources; they never
// change during a run.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarv {

constexpr int kItemCount = 26;
constexpr int kTextPageBytes = 1600;  // 20 rows of 80 character codes
constexpr int kLabelChars = 55;       // columns 25 to 79 of a menu row

struct IssueAssets {
  // Data group.
  std::span<const uint8_t> menuPages;   // two TextPages, page n at n * 1600
  std::span<const uint8_t> itemLabels;  // 26 labels of 55 characters
  std::array<uint16_t, kItemCount> itemScreenOffsets;
  std::array<uint8_t, kItemCount> itemLabelLengths;
  std::array<uint16_t, kItemCount> itemLabelOffsets;
  std::array<uint16_t, kItemCount> articleOffsets;
  std::array<uint16_t, kItemCount> articleLastPage;
  std::array<uint16_t, 2> menuPageEnds;                   // 13, 26
  std::array<std::span<const uint8_t>, 2> articleGroups;  // each with its zero fill
  std::span<const uint8_t> font;                          // Font8x16, 4096 bytes
  std::span<const uint8_t> mainPalette;                   // Palette16, 48 bytes
  std::span<const uint8_t> titlePalette;                  // Palette16, 48 bytes
  std::span<const uint8_t> pulseTable;                    // 16 steps of 6 bytes
  std::span<const uint8_t> egaPaletteMap;                 // 17 bytes
  std::span<const uint8_t> tuneFileNames;      // three zero-terminated names, 13 bytes apart
  std::span<const uint8_t> loadFailedMessage;  // DOS string, ends in '$'
  std::span<const uint8_t> startupPrompt;      // DOS string, ends in '$'

  // Title group.
  std::span<const uint8_t> farewellScreen;  // 13 rows of 80 (character, attribute) cells
  std::array<std::span<const uint8_t>, 2> titlePlanes;  // LzwStreams of planes 0 and 1

  // Picture group (PlanarImages; four-plane images store plane 3 first).
  std::span<const uint8_t> backgroundArt;   // two single-plane panels of 23 x 216
  std::span<const uint8_t> frameImage;      // 80 x 50, four planes
  std::span<const uint8_t> bannerImage;     // 80 x 80, four planes
  std::span<const uint8_t> pressedButtons;  // six 7 x 30 images: Left Right Up Down Esc Enter
  std::span<const uint8_t> keyCapImages;    // four 2 x 13 images: F1 F2 F3 F4

  // How many items the issue lists (1 to 26, 13 to a menu page) and on how many menu pages
  // (1 or 2). The tables above keep room for 26; entries past the count are unused.
  uint16_t itemCount = kItemCount;
  uint16_t menuPageCount = 2;
};

// Where the start-up places the strings it hands to DOS (and the palette-register map) in
// the program's data segment: offsets within it, each string's room ending where the next
// one starts and the prompt's at the segment's end. The issue builder refuses what would
// not fit.
constexpr uint16_t kTuneFileNamesAt = 0x0000;
constexpr uint16_t kLoadFailedMessageAt = 0x0030;
constexpr uint16_t kEgaPaletteMapAt = 0x0050;
constexpr uint16_t kStartupPromptAt = 0x0080;
constexpr uint32_t kDataSegmentBytes = 0x10000;

// The issue the program was built with.
const IssueAssets& issueAssets();

}  // namespace tarv
