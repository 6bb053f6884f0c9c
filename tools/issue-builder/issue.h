// The issue as the builder makes it from its sources: every asset the reader carries, with
// its tables derived and its streams compressed and checked by the reader's own decoder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/issue-builder/readers.h"

namespace tarv::issue {

constexpr int kItems = 26;  // the most items an issue lists, and the room its tables keep
constexpr int kItemsOnPage0 = 13;
constexpr int kLabelLength = 55;
constexpr std::size_t kGroupLimit = 65536;
constexpr std::size_t kLeastFill = 3;  // the decoder reads up to three bytes past a stream

// The texts: both menu pages, the item table and the articles, with what follows from them.
struct IssueTexts {
  std::array<TextPage, 2> menuPages{};
  std::array<std::vector<TextPage>, kItems> articles;
  std::array<int, kItems> itemRows{};
  std::vector<uint8_t> itemLabels;  // 26 x 55
  std::array<uint16_t, kItems> itemScreenOffsets{};
  std::array<uint8_t, kItems> itemLabelLengths{};
  std::array<uint16_t, kItems> itemLabelOffsets{};
  std::array<uint16_t, kItems> articleOffsets{};
  std::array<uint16_t, kItems> articleLastPage{};
  std::array<uint16_t, 2> menuPageEnds{};
  std::array<std::vector<uint8_t>, 2> articleGroups;  // streams back to back, then zero fill
  std::array<std::size_t, 2> groupFill{};
  int itemCount = kItems;  // 1 to 26: the entries of the arrays above that are in use
  int menuPageCount = 2;   // 1 when there are 13 items or fewer
};

// A tune the issue brings: the name the program opens it by, and its bytes.
struct IssueTune {
  std::string fileName;
  std::vector<uint8_t> bytes;
};

struct BuiltIssue {
  IssueTexts texts;
  Font font{};
  std::vector<uint8_t> mainPalette, titlePalette, pulseTable, egaPaletteMap;
  std::vector<uint8_t> tuneFileNames, loadFailedMessage, startupPrompt;
  std::vector<uint8_t> farewellScreen;
  std::array<std::vector<uint8_t>, 2> titlePlanes;  // LzwStreams
  std::array<std::size_t, 2> titlePlaneLengths{};   // decoded
  std::vector<uint8_t> backgroundArt, frameImage, bannerImage, pressedButtons, keyCapImages;
  std::string title;             // the issue's name (UTF-8), as a web page's title shows it
  std::vector<IssueTune> tunes;  // empty when the tunes come from the program's directory
};

// Which item's article is in which group, and the menu page it is listed on.
inline int groupOf(int item) { return item < kItemsOnPage0 ? 0 : 1; }
// The menu pages an issue of `items` items has: 13 items to a page.
inline int menuPagesFor(int items) { return items > kItemsOnPage0 ? 2 : 1; }

// The largest file the builder reads: far more than any source of an issue needs, and an
// input, the whole of which is in memory, stays small.
constexpr std::size_t kLargestInput = std::size_t(4) << 20;
// The bytes of a file the builder reads, refused as `name` (with the system's reason when it
// cannot be read) unless it is a regular file of at most `limit` bytes: a FIFO, a device or
// a directory in a file's place is refused before it is opened.
std::vector<uint8_t> readInputFile(const std::filesystem::path& path, const std::string& name,
                                   std::size_t limit);
// A source file's bytes, at most kLargestInput; a missing file is refused with its name.
std::vector<uint8_t> readSource(const std::filesystem::path& dir, const std::string& name);

// Reads and checks the texts of a content directory and compresses the articles: items.txt
// lists items 0 to N-1 (N from 1 to 26), articles/NN.txt holds each one's article, and
// menu/page0.txt the menu, with menu/page1.txt for items 13 on when there are more than 13.
// Here and in buildIssue a refusal names its file inside `dir` as given ("my/items.txt").
IssueTexts readIssueTexts(const std::filesystem::path& dir);
// The same from the texts already read (for tests, the fuzzer and texts made from other
// sources): the menu pages (one, or two for more than 13 items), items.txt, and one article
// for each item in order, each in the hand-drawn form.
IssueTexts makeIssueTexts(const std::vector<std::string>& menus, const std::string& items,
                          const std::vector<std::string>& articles);

// The issue's own tunes that strings.txt names (`tunes = a.mod b.mtm`, one to three files in
// the issue's folder, each by a DOS 8.3 name, which is the name the program opens it by);
// none when it names none, and the program's directory gives the tunes.
std::vector<IssueTune> readTunes(const std::filesystem::path& dir, const IssueStrings& strings);
// The three names the program opens its tunes by, 13 bytes apart: the issue's tunes in turn
// (the first again where it has fewer than three), or the program's own names.
std::vector<uint8_t> tuneFileNames(const std::vector<IssueTune>& tunes);

// Everything: texts, font, palettes, pictures, farewell screen and strings.
BuiltIssue buildIssue(const std::filesystem::path& dir);

// Planar forms of an indexed picture (bit n of a colour in plane n).
std::vector<uint8_t> planarImage(const IndexedImage& image, int planes);  // plane 3 first
std::vector<uint8_t> bitPlane(const IndexedImage& image, int plane, int lines);

// The bytes a stream on its own (a file) declares, decoded; refused as `file` when it is
// malformed or ends before its declared length.
std::vector<uint8_t> decodeStream(std::span<const uint8_t> stream, const std::string& file);

// The decoded article of an item, from its group, with the reader's decoder.
std::vector<uint8_t> decodeArticle(const IssueTexts& texts, int item);

// Outputs.
void writeAssetsSource(const BuiltIssue& issue, std::ostream& out);
std::vector<uint8_t> serializeIssue(const BuiltIssue& issue);
BuiltIssue parseIssueImage(std::span<const uint8_t> bytes, const std::string& file);
void writeDump(const IssueTexts& texts, std::ostream& out);
void writeTables(const BuiltIssue& issue, bool haveArt, std::ostream& out);

}  // namespace tarv::issue
