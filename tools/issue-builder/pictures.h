// The issue's pictures: one PNG for each slot of the title and the main screen, taken as colour
// numbers when it is drawn in the slot's own colours at the slot's size, and otherwise brought
// to the slot (fitted and centred, its colours chosen or matched with libimagequant). The
// banner and the title picture are drawn from the issue's title when the issue brings none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/issue-builder/readers.h"

namespace tarv::issue {

struct BuiltIssue;

// A place on a screen that a picture fills, and what the program can show there.
struct PictureSlot {
  const char* file;  // in the issue's folder
  const char* name;  // as refusals name it
  int width;
  int height;  // as stored: the title keeps one row more than it shows
  int planes;
  bool ownsColours;     // the title chooses its four colours; the rest share the main palette's
  uint16_t allowed;     // bit n set: colour n may be used
  const char* colours;  // the same in words
};

// The slots in the order the builder reads them.
std::span<const PictureSlot> pictureSlots();
const PictureSlot& pictureSlot(std::string_view file);

// Where the program draws the tune digit and the page digits into the frame (in plane 3 over
// colour 0): x from, x to, y from, y to (inclusive).
struct Cells {
  int x0, x1, y0, y1;
};
inline constexpr Cells kFrameDigitCells[] = {
    {608, 615, 15, 23}, {592, 599, 25, 36}, {608, 615, 25, 36}};

struct SlotPicture {
  IndexedImage image;
  bool converted = false;        // false: the PNG's colour numbers as they stand
  std::vector<uint8_t> colours;  // a converted title's colours 0 to 3: 12 numbers 0 to 63
};

// One slot's picture from its PNG (`file` names it in refusals). `palette` is the slot's
// palette as the issue has it (48 numbers 0 to 63): the title's or the main screen's.
SlotPicture fitPicture(const PictureSlot& slot, const PngPicture& png, const std::string& file,
                       std::span<const uint8_t> palette, bool dither);

// The banner for an issue that brings none: its title in its font on a plate, in the colours
// of the main palette that the banner may use.
IndexedImage drawBanner(std::span<const uint8_t> title, const Font& font,
                        std::span<const uint8_t> mainPalette);

// The title picture for an issue that brings none: its title in its font over a sunset, in
// colours 0 to 3 of the title palette.
IndexedImage drawTitle(std::span<const uint8_t> title, const Font& font,
                       std::span<const uint8_t> titlePalette);

struct IssuePictures {
  std::vector<SlotPicture> slots;  // in the order of pictureSlots()
  std::vector<std::string> made;   // the files converted, or drawn (the banner)
};
// Every slot's picture from the issue's folder.
IssuePictures readPictures(const std::filesystem::path& dir, const IssueStrings& strings,
                           const Font& font, std::span<const uint8_t> mainPalette,
                           std::span<const uint8_t> titlePalette);

// The title screen and the composed main screen (banner, field, background art, frame and the
// first menu page) as the reader shows them, as PNG files.
std::vector<uint8_t> titlePreviewPng(const BuiltIssue& issue);
std::vector<uint8_t> mainPreviewPng(const BuiltIssue& issue);
// An installed page's icon of `size` x `size` pixels: the middle of the title picture.
std::vector<uint8_t> titleIconPng(const BuiltIssue& issue, int size);

}  // namespace tarv::issue
