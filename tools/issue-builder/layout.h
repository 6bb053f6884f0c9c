// Texts written as plain paragraphs, laid out into what the reader shows: an article's pages
// with the issue's frame, page counter and "more" marker, and the farewell screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::issue {

constexpr int kTextColumns = 76;     // an article page's text: inside the frame, a blank each side
constexpr int kTextRows = 18;        // between the frame's top and bottom lines
constexpr int kFrameTitleRoom = 67;  // the issue's and the article's name on the top line
constexpr int kFarewellRows = 13;

// An article's pages, laid out from its text (the syntax is in docs/making-an-issue.md):
// paragraphs wrapped at the word, "# " headings, "- " list items, ``` preformatted blocks kept
// as written, and [page] breaks. The result is in the hand-drawn form, 20 lines of 80 a page,
// so it is checked like a drawn article. Faults are refused with `file`, line and column; an
// article of more than 10 pages with the line that starts its 11th.
std::string layoutArticle(std::string_view text, const std::string& file,
                          const std::u32string& masthead, const std::u32string& title);

// A page's top line (the issue's and the article's name) and bottom line (the keys, the page
// counter and "more" or "end"); the names together take at most kFrameTitleRoom characters.
std::u32string frameTop(const std::u32string& masthead, const std::u32string& title);
std::u32string frameBottom(int page, int pages);

// The farewell screen (13 rows of 80 cells, a character and a colour each) from its text: up
// to 13 lines, then optionally a line "[colours]" and up to 13 lines of one hexadecimal
// digit a cell, the colour of the character above it (light grey where none is given).
std::vector<uint8_t> farewellFromText(std::string_view text, const std::string& file);
// The screen an issue without a farewell file says goodbye with: its title, centred.
std::vector<uint8_t> defaultFarewell(const std::u32string& title);

// UTF-8 text as characters, each one code page 437 has; a fault is refused with `file`,
// `line` and the column (from 0 in `where`, as ContentError counts).
std::u32string charactersOf(std::string_view text, const std::string& file, int line);
std::string utf8Of(const std::u32string& text);

}  // namespace tarv::issue
