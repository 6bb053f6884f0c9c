// Readers of the issue's editable sources. Each takes the file's bytes and the name to use in
// refusals, and throws ContentError for anything that does not fit the agreed format.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/issue-builder/content_error.h"

namespace tarv::issue {

constexpr int kPageRows = 20;
constexpr int kPageColumns = 80;
constexpr int kLabelColumn = 25;
constexpr int kMaxArticlePages = 10;

using TextPage = std::array<uint8_t, kPageRows * kPageColumns>;

// Pages of 20 lines back to back, each line up to 80 characters, padded with blanks.
std::vector<TextPage> readTextPages(std::string_view text, const std::string& file, int minPages,
                                    int maxPages);

struct ItemLine {
  int item;
  int page;
  int row;
  std::vector<uint8_t> label;  // code page 437, trailing blanks dropped
  int line;                    // in items.txt, from 1
  int labelColumn = 0;         // where the label starts in that line, from 0
};
std::vector<ItemLine> readItems(std::string_view text, const std::string& file);

// The font's text form (tools/font/font_text.h), its faults as ContentErrors.
using Font = std::array<uint8_t, 4096>;
Font readFont(std::string_view text, const std::string& file);

// `rows` lines of `perRow` components 0 to 63 (palettes and the pulse table).
std::vector<uint8_t> readColourRows(std::string_view text, const std::string& file, int rows,
                                    int perRow);
// `count` numbers 0 to 63 on any number of lines (the palette-register map).
std::vector<uint8_t> readNumbers(std::string_view text, const std::string& file, int count);

struct IssueStrings {
  std::vector<uint8_t> title;      // code page 437
  std::vector<uint8_t> prompt;     // code page 437, trailing blanks kept
  std::vector<std::string> tunes;  // `tunes = a.mod b.mtm`: the issue's own, as written
  int tunesLine = -1;              // the line that names them
  std::string farewell;            // the farewell screen's text file, if one is named
  int farewellLine = -1;           // the line naming it
};
IssueStrings readStrings(std::string_view text, const std::string& file);

// An indexed PNG as one colour number per pixel, rows from the top.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
IndexedImage readIndexedPng(std::span<const uint8_t> bytes, const std::string& file);

}  // namespace tarv::issue
