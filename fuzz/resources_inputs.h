// What the resource store's fuzz targets check for one input. The regression test replays
// the inputs kept under tests/resources/regress/ through the same functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarv::fuzz {

// Each gives an empty string when the input was handled soundly, or what went wrong.

// First byte: destination size in units of 64 bytes; the rest: a stream. Also writes the
// rest's first kilobyte as a stream and decodes it back.
std::string checkLzwDecode(std::span<const uint8_t> input);
// First byte chooses the reader (pages, items, palettes, register map, strings, the whole
// text set); the rest is the file.
std::string checkTextReaders(std::span<const uint8_t> input);
std::string checkFontReader(std::span<const uint8_t> input);
// The readers of an issue written as plain files. First byte chooses: a contents list, whose
// menus and item lines must pass the checks of drawn ones; an article's text, whose pages
// must read back as drawn pages of 80 columns; a farewell screen's text.
std::string checkAuthoring(std::span<const uint8_t> input);
std::string checkPngReader(std::span<const uint8_t> input);
// The issue file's loader. First byte even: the rest is a whole file. Odd: the rest spoils
// a small valid issue file (three bytes: the length it is cut to; then entries of a
// three-byte offset and a byte written there). A file it accepts must be one the reader runs
// safely: each article and title plane decodes whole into the reader's buffers, each label
// lies in the labels, each tune name is one of the served tunes.
std::string checkIssueFile(std::span<const uint8_t> input);

}  // namespace tarv::fuzz
