#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "resources/assets.h"
#include "resources/lzw.h"
#include "tests/support/files.h"
#include "tests/tools/issue-builder/fixture_issue.h"
#include "text/cp437.h"
#include "tools/issue-builder/issue.h"

namespace tarv::issue {
namespace {

namespace fs = std::filesystem;
using testing::Picture;
using testing::writePng;
using testing::writeText;

using tarv::testing::readFile;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Replaces line `number` (from 1) of a text file.
void replaceLine(const fs::path& file, int number, const std::string& line) {
  std::vector<std::string> lines = linesOf(readFile(file));
  lines.at(static_cast<std::size_t>(number - 1)) = line;
  writeText(file, joined(lines));
}

// Leaves the first `count` items of the fixture in items.txt, and with `articles` their
// articles alone.
void keepItems(const fs::path& dir, int count, bool articles) {
  std::vector<std::string> lines = linesOf(readFile(dir / "items.txt"));
  lines.resize(static_cast<std::size_t>(2 + count));
  writeText(dir / "items.txt", joined(lines));
  for (int item = count; articles && item < kItems; ++item) {
    char name[32];
    std::snprintf(name, sizeof name, "articles/%02d.txt", item);
    fs::remove(dir / name);
  }
}

// strings.txt with `tunes = NAMES` on its third line, and a.mod beside it.
void withTunes(const fs::path& dir, const std::string& names) {
  writeText(dir / "strings.txt", "title = T\nprompt = P \ntunes = " + names + "\n");
  writeText(dir / "a.mod", "a tune");
}

class IssueBuilderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new fs::path(fs::temp_directory_path() /
                         ("tarv-issue-fixture-" + std::to_string(::getpid())));
    fs::remove_all(*base_);
    testing::writeFixtureIssue(*base_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*base_);
    delete base_;
  }
  // A fresh copy of the fixture that a case may spoil.
  fs::path freshCopy() {
    const fs::path dir = fs::path(base_->string() + "-case");
    fs::remove_all(dir);
    fs::copy(*base_, dir, fs::copy_options::recursive);
    return dir;
  }
  void TearDown() override { fs::remove_all(fs::path(base_->string() + "-case")); }
  static fs::path* base_;
};
fs::path* IssueBuilderTest::base_ = nullptr;

TEST_F(IssueBuilderTest, RefusesBadContentNamingWhereTheFaultIs) {
  auto stripes = [](int colours) {
    return [colours](int x, int y) { return static_cast<uint8_t>((x / 3 + y) % colours); };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string expected;  // the start of the refusal
  };
  const Case cases[] = {
      {"menu page of 21 lines",
       [](const fs::path& d) { writeText(d / "menu/page0.txt", testing::fixtureMenu(0) + "x\n"); },
       "menu/page0.txt:21: page 2, row 1: more than 1 page of 20 rows"},
      {"menu page of 19 lines",
       [](const fs::path& d) {
         std::vector<std::string> lines = linesOf(testing::fixtureMenu(1));
         lines.pop_back();
         writeText(d / "menu/page1.txt", joined(lines));
       },
       "menu/page1.txt:19: page 1: page has 19 rows, not 20"},
      {"line of 81 characters",
       [](const fs::path& d) { replaceLine(d / "articles/04.txt", 5, std::string(81, 'x')); },
       "articles/04.txt:5:81: page 1, row 5: line longer than 80 characters"},
      {"line of 81 box characters",
       [](const fs::path& d) {
         std::string line;
         for (int i = 0; i < 81; ++i) line += "═";
         replaceLine(d / "articles/04.txt", 25, line);
       },
       "articles/04.txt:25:81: page 2, row 5: line longer than 80 characters"},
      {"article of 11 pages",
       [](const fs::path& d) { writeText(d / "articles/07.txt", testing::fixtureArticle(7, 11)); },
       "articles/07.txt:201: page 11, row 1: more than 10 pages of 20 rows"},
      {"article not made of whole pages",
       [](const fs::path& d) {
         writeText(d / "articles/02.txt", testing::fixtureArticle(2, 1) + "a\nb\nc\nd\ne\n");
       },
       "articles/02.txt:25: page 2: page has 5 rows, not 20"},
      {"empty article", [](const fs::path& d) { writeText(d / "articles/25.txt", ""); },
       "articles/25.txt: no pages"},
      {"character with no code page 437 code",
       [](const fs::path& d) { replaceLine(d / "articles/01.txt", 24, "abc \u2014 def"); },
       "articles/01.txt:24:5: page 2, row 4: character U+2014 has no code page 437 code"},
      {"tab character", [](const fs::path& d) { replaceLine(d / "articles/13.txt", 2, "a\tb"); },
       "articles/13.txt:2:2: page 1, row 2: character U+0009"},
      {"malformed UTF-8",
       [](const fs::path& d) { replaceLine(d / "menu/page0.txt", 1, "ab\xC3("); },
       "menu/page0.txt:1:3: page 1, row 1: malformed UTF-8"},
      {"label that does not match its menu row",
       [](const fs::path& d) { replaceLine(d / "items.txt", 8, "5 0 8 | Item 5x"); },
       "menu/page0.txt:9:32: page 1, row 9: menu row does not match the label of item 5 "
       "(items.txt line 8)"},
      {"label pointing at the wrong row",
       [](const fs::path& d) { replaceLine(d / "items.txt", 8, "5 0 2 | Item 5"); },
       "menu/page0.txt:3:26: page 1, row 3: menu row does not match the label of item 5"},
      {"item on the wrong menu page",
       [](const fs::path& d) { replaceLine(d / "items.txt", 17, "14 0 19 | Item 14"); },
       "items.txt:17: item 14 belongs on menu page 1"},
      {"item listed twice",
       [](const fs::path& d) { replaceLine(d / "items.txt", 4, "0 0 3 | Item 0"); },
       "items.txt:4: item 0 is listed twice"},
      {"gap in the items", [](const fs::path& d) { replaceLine(d / "items.txt", 10, "# gone"); },
       "items.txt: item 7 is missing: the items are numbered from 0 with no gaps, up to 25"},
      {"no items", [](const fs::path& d) { writeText(d / "items.txt", "# none yet\n"); },
       "items.txt: lists no items: an issue has 1 to 26"},
      {"article missing", [](const fs::path& d) { fs::remove(d / "articles/09.txt"); },
       "articles/09.txt: is missing: items.txt lists item 9 (items 0 to 25)"},
      {"article with no item", [](const fs::path& d) { keepItems(d, 5, false); },
       "articles/05.txt: has no item: items.txt lists items 0 to 4"},
      {"second menu page for 13 items", [](const fs::path& d) { keepItems(d, 13, true); },
       "menu/page1.txt: is one menu page too many: items.txt lists items 0 to 12, 13 or fewer"},
      {"second menu page missing", [](const fs::path& d) { fs::remove(d / "menu/page1.txt"); },
       "menu/page1.txt: is missing: items.txt lists items past 12"},
      {"first menu page missing",
       [](const fs::path& d) {
         keepItems(d, 1, true);
         fs::remove(d / "menu/page0.txt");
         fs::remove(d / "menu/page1.txt");
       },
       "menu/page0.txt: is missing: every issue has menu page 1"},
      // A column in a line is the column an editor shows, wherever the text starts.
      {"label longer than 55 characters",
       [](const fs::path& d) {
         replaceLine(d / "items.txt", 8, "5 0 8 | " + std::string(56, 'x'));
       },
       "items.txt:8:64: label longer than 55 characters"},
      {"label with no code page 437 code",
       [](const fs::path& d) { replaceLine(d / "items.txt", 8, "5 0 8 | Item \u2014"); },
       "items.txt:8:14: character U+2014 has no code page 437 code"},
      {"prompt with no code page 437 code",
       [](const fs::path& d) { replaceLine(d / "strings.txt", 2, "prompt  = a\u2014b"); },
       "strings.txt:2:12: character U+2014 has no code page 437 code"},
      {"palette-register map value above 63",
       [](const fs::path& d) {
         replaceLine(d / "palettes/ega-map.txt", 2, "8 9 10 11 12 13 14 99");
       },
       "palettes/ega-map.txt:2:20: value 99 is outside 0 to 63"},
      {"item line without its bar",
       [](const fs::path& d) { replaceLine(d / "items.txt", 3, "0 0 3 Item 0"); },
       "items.txt:3: expected 'ITEM PAGE ROW | LABEL'"},
      {"article group over 64 KB",
       [](const fs::path& d) {
         std::mt19937 random(7);
         std::string text;
         for (int line = 0; line < 200; ++line) {
           for (int col = 0; col < 80; ++col) text.push_back(static_cast<char>(33 + random() % 94));
           text += "\n";
         }
         for (int item = 0; item < 6; ++item) {
           writeText(d / ("articles/0" + std::to_string(item) + ".txt"), text);
         }
       },
       "articles/03.txt: article group 0 grows to"},
      {"palette value above 63",
       [](const fs::path& d) { replaceLine(d / "palettes/main.txt", 3, "4 64 0"); },
       "palettes/main.txt:3:3: row 2: value 64 is outside 0 to 63"},
      {"palette with 15 colours",
       [](const fs::path& d) { replaceLine(d / "palettes/title.txt", 16, "# none"); },
       "palettes/title.txt:16: row 16: expected 16 rows"},
      {"pulse step with five numbers",
       [](const fs::path& d) { replaceLine(d / "palettes/pulse.txt", 1, "1 2 3 4 5"); },
       "palettes/pulse.txt:1: row 1: expected 6 numbers"},
      {"palette-register map of 16 numbers",
       [](const fs::path& d) { replaceLine(d / "palettes/ega-map.txt", 3, ""); },
       "palettes/ega-map.txt: expected 17 numbers"},
      {"picture of the wrong size",
       [&](const fs::path& d) {
         writePng(d / "pictures/banner.png", {640, 79, stripes(16)});
       },
       "pictures/banner.png: is 640 x 79, not 640 x 80"},
      {"one-plane picture with a third colour",
       [](const fs::path& d) {
         writePng(d / "pictures/background-right.png",
                  {184, 216, [](int x, int y) { return uint8_t(x == 9 && y == 5 ? 2 : 1); }});
       },
       "pictures/background-right.png: row 6, column 10: colour 2 needs more than 1 plane"},
      {"four-plane picture with colour 16",
       [](const fs::path& d) {
         writePng(d / "pictures/keycap-f3.png",
                  {16, 13, [](int x, int y) { return uint8_t(x == 3 && y == 2 ? 16 : 15); }});
       },
       "pictures/keycap-f3.png: row 3, column 4: colour 16 needs more than 4 planes"},
      {"title picture with colour 4",
       [](const fs::path& d) {
         writePng(d / "pictures/title.png",
                  {464, 481, [](int x, int y) { return uint8_t(x == 463 && y == 0 ? 4 : 3); }});
       },
       "pictures/title.png: row 1, column 464: colour 4 needs more than 2 planes"},
      {"title's extra row in plane 1",
       [](const fs::path& d) {
         writePng(d / "pictures/title.png",
                  {464, 481, [](int x, int y) { return uint8_t(y == 480 && x == 100 ? 2 : 1); }});
       },
       "pictures/title.png: row 481, column 101: the last row is carried by plane 0 alone"},
      {"true-colour picture",
       [&](const fs::path& d) {
         writePng(d / "pictures/frame.png", {640, 50, stripes(16)}, true);
       },
       "pictures/frame.png: not an indexed (palette) PNG"},
      {"picture that is no PNG",
       [](const fs::path& d) { writeText(d / "pictures/button-esc.png", "GIF89a"); },
       "pictures/button-esc.png: unreadable PNG"},
      {"farewell screen one byte short",
       [](const fs::path& d) {
         writeText(d / "farewell.bin", readFile(d / "farewell.bin").substr(1));
       },
       "farewell.bin: is 2079 bytes, not 13 rows of 80 cells (2080)"},
      {"glyph line of nine pixels",
       [](const fs::path& d) { replaceLine(d / "font.txt", 3 + 17 * 0x41 + 3, "#.......#"); },
       "font.txt:1111:9: row 4: glyph line longer than 8 pixels"},
      {"glyph line with another mark",
       [](const fs::path& d) { replaceLine(d / "font.txt", 3 + 17 * 0x41 + 4, "#..x...."); },
       "font.txt:1112:4: row 5: expected '#' or '.'"},
      {"glyphs out of order",
       [](const fs::path& d) { replaceLine(d / "font.txt", 2 + 17 * 0x42, "glyph 43"); },
       "font.txt:1124: expected 'glyph 42'"},
      {"blank glyph with a pixel",
       [](const fs::path& d) { replaceLine(d / "font.txt", 3 + 17 * 0xFF + 5, "#......."); },
       "font.txt: row 6: glyph FF must be blank"},
      {"missing source", [](const fs::path& d) { fs::remove(d / "strings.txt"); },
       "strings.txt: cannot be read: No such file or directory"},
      // A file's place taken by something that is not a file: refused at once, never read.
      {"article that is a directory",
       [](const fs::path& d) {
         fs::remove(d / "articles/05.txt");
         fs::create_directory(d / "articles/05.txt");
       },
       "articles/05.txt: is a directory, not a regular file"},
      {"article that is a FIFO",
       [](const fs::path& d) {
         fs::remove(d / "articles/02.txt");
         ASSERT_EQ(::mkfifo((d / "articles/02.txt").c_str(), 0600), 0);
       },
       "articles/02.txt: is a FIFO, not a regular file"},
      {"font linked to an endless device",
       [](const fs::path& d) {
         fs::remove(d / "font.txt");
         fs::create_symlink("/dev/zero", d / "font.txt");
       },
       "font.txt: is a character device, not a regular file"},
      {"source larger than the builder takes",
       [](const fs::path& d) { fs::resize_file(d / "items.txt", kLargestInput + 1); },
       "items.txt: is larger than the 4194304 bytes the builder takes in a file"},
      // The prompt lies in the program's data segment from offset 80h to its end, 65408 bytes
      // of which the fixture's title line, line breaks and '$' take 58.
      {"prompt one byte longer than the data segment holds",
       [](const fs::path& d) {
         replaceLine(d / "strings.txt", 2, "prompt = " + std::string(65351, 'x'));
       },
       "strings.txt: the start-up prompt takes 65409 bytes, more than the 65408 the program's "
       "data segment has for it"},
      // A chunk whose length says 2 GB in a file of 75 bytes: refused before libpng sees it.
      {"picture with a text chunk longer than the file",
       [](const fs::path& d) {
         std::string png = readFile(d / "pictures/keycap-f2.png");
         png.insert(33, std::string("\x7F\xFF\xFF\xFFtEXtComment\0hello", 21));
         writeText(d / "pictures/keycap-f2.png", png);
       },
       "pictures/keycap-f2.png: unreadable PNG: the chunk at byte 33 declares 2147483647 bytes, "
       "past the"},
      {"tune that is no DOS name", [](const fs::path& d) { withTunes(d, "../up.mod"); },
       "strings.txt:3: tune '../up.mod' is no DOS 8.3 name"},
      {"tune named twice", [](const fs::path& d) { withTunes(d, "a.mod A.MOD"); },
       "strings.txt:3: tune 'A.MOD' is named twice (DOS names ignore case)"},
      {"four tunes", [](const fs::path& d) { withTunes(d, "a.mod b.mod c.mod d.mod"); },
       "strings.txt:3: 'tunes' names 4 files, more than the program's three"},
      {"tunes naming none", [](const fs::path& d) { withTunes(d, " "); },
       "strings.txt:3: 'tunes' names no file"},
      {"tune missing", [](const fs::path& d) { withTunes(d, "a.mod gone.mod"); },
       "gone.mod: cannot be read"},
      {"prompt that would end the DOS string",
       [](const fs::path& d) { replaceLine(d / "strings.txt", 2, "prompt = Pay $5? "); },
       "strings.txt: a '$' would end the DOS string early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = freshCopy();
    c.spoil(dir);
    try {
      buildIssue(dir);
      ADD_FAILURE() << "accepted";
    } catch (const ContentError& e) {
      // The file is named inside the folder as it was given, as an editor finds it.
      const std::string expected = dir.string() + "/" + c.expected;
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
  }
}

// The largest prompt that fits: it ends at the data segment's last byte.
TEST_F(IssueBuilderTest, APromptMayFillTheDataSegmentToItsEnd) {
  const fs::path dir = freshCopy();
  replaceLine(dir / "strings.txt", 2, "prompt = " + std::string(65350, 'x'));
  const BuiltIssue issue = buildIssue(dir);
  EXPECT_EQ(issue.startupPrompt.size(), kDataSegmentBytes - kStartupPromptAt);
  EXPECT_EQ(issue.startupPrompt.back(), '$');
}

TEST_F(IssueBuilderTest, DerivesTheTablesFromTheTexts) {
  const BuiltIssue issue = buildIssue(*base_);
  const IssueTexts& t = issue.texts;
  for (int item = 0; item < kItems; ++item) {
    SCOPED_TRACE(item);
    const auto i = static_cast<std::size_t>(item);
    const int row = 3 + item % 13;
    EXPECT_EQ(t.itemRows[i], row);
    EXPECT_EQ(t.itemScreenOffsets[i], 7680 + 1280 * row + 25);
    EXPECT_EQ(t.itemLabelOffsets[i], 55 * item);
    EXPECT_EQ(t.itemLabelLengths[i], ("Item " + std::to_string(item)).size());
    EXPECT_EQ(t.articleLastPage[i], item % 3);
    // The label is the menu row from column 25, blanks included.
    const uint8_t* menuRow = t.menuPages[static_cast<std::size_t>(groupOf(item))].data() + row * 80;
    EXPECT_TRUE(std::equal(menuRow + 25, menuRow + 80, t.itemLabels.begin() + 55 * item));
    // The stream decodes, from its offset within its group, to the source's pages.
    const std::vector<uint8_t> article = decodeArticle(t, item);
    std::vector<uint8_t> pages;
    for (const TextPage& p : t.articles[i]) pages.insert(pages.end(), p.begin(), p.end());
    EXPECT_EQ(article, pages);
  }
  EXPECT_EQ(t.articleOffsets[0], 0);
  EXPECT_EQ(t.articleOffsets[13], 0);
  EXPECT_EQ(t.menuPageEnds, (std::array<uint16_t, 2>{13, 26}));
  for (int g = 0; g < 2; ++g) {
    const std::vector<uint8_t>& group = t.articleGroups[static_cast<std::size_t>(g)];
    EXPECT_EQ(group.size() % 16, 0u);
    EXPECT_GE(t.groupFill[static_cast<std::size_t>(g)], 3u);
    for (std::size_t k = group.size() - t.groupFill[static_cast<std::size_t>(g)]; k < group.size();
         ++k) {
      EXPECT_EQ(group[k], 0);
    }
  }
  EXPECT_EQ(issue.titlePlaneLengths[0], 27898u);
  EXPECT_EQ(issue.titlePlaneLengths[1], 27840u);
}

// 1 to 26 items, 13 to a menu page: the counts, the menu page ends and the groups follow.
TEST_F(IssueBuilderTest, BuildsAnIssueOfAnyNumberOfItems) {
  for (const int count : {1, 3, 13, 14}) {
    SCOPED_TRACE(count);
    const fs::path dir = freshCopy();
    keepItems(dir, count, true);
    if (count <= 13) fs::remove(dir / "menu/page1.txt");
    const IssueTexts t = readIssueTexts(dir);
    EXPECT_EQ(t.itemCount, count);
    EXPECT_EQ(t.menuPageCount, count > 13 ? 2 : 1);
    EXPECT_EQ(t.menuPageEnds, (std::array<uint16_t, 2>{static_cast<uint16_t>(std::min(count, 13)),
                                                       static_cast<uint16_t>(count)}));
    for (int item = 0; item < count; ++item) {
      EXPECT_EQ(decodeArticle(t, item).size(), (1u + item % 3) * 1600u);
    }
    // A group with no articles is its zero fill alone.
    if (count <= 13) {
      EXPECT_EQ(t.articleGroups[1], std::vector<uint8_t>(16, 0));
    }
    std::ostringstream dump;
    writeDump(t, dump);
    EXPECT_EQ(dump.str().find("=== menu page 1 ===") != std::string::npos, count > 13);
    EXPECT_NE(dump.str().find("=== item " + std::to_string(count - 1) + ":"), std::string::npos);
    EXPECT_EQ(dump.str().find("=== item " + std::to_string(count) + ":"), std::string::npos);
  }
}

TEST_F(IssueBuilderTest, MakesTheStringsByTheirFixedRules) {
  const BuiltIssue issue = buildIssue(*base_);
  std::string prompt(29, ' ');
  prompt += "\xFE Tarvendel Issue #4 \xFE\r\n\r\n\r\nUse GUS for the Tarvendel Soundtrack?(Y/N) $";
  EXPECT_EQ(std::string(issue.startupPrompt.begin(), issue.startupPrompt.end()), prompt);
  EXPECT_EQ(std::string(issue.loadFailedMessage.begin(), issue.loadFailedMessage.end()),
            "\r\n\n\aModule Not Found\r\n$");
  EXPECT_EQ(std::string(issue.tuneFileNames.begin(), issue.tuneFileNames.end()),
            std::string("zarnetix.000\0zarnetix.001\0zarnetix.002\0", 39));
  EXPECT_EQ(issue.egaPaletteMap,
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
}

// The colour tables are the numbers of their texts in order, comments left out (the
// fixture's main palette has a comment line, its title palette comments after the numbers).
TEST_F(IssueBuilderTest, ReadsTheColourTablesAsWritten) {
  const BuiltIssue issue = buildIssue(*base_);
  std::vector<uint8_t> main, title, pulse;
  for (int c = 0; c < 16; ++c) {
    main.insert(main.end(), {uint8_t(c * 4), uint8_t(63 - c), 0});
    title.insert(title.end(), {42, 0, uint8_t(c)});
    const uint8_t v = uint8_t(c * 4);
    pulse.insert(pulse.end(), {v, v, v, v, v, 63});
  }
  EXPECT_EQ(issue.mainPalette, main);
  EXPECT_EQ(issue.titlePalette, title);
  EXPECT_EQ(issue.pulseTable, pulse);
}

TEST(PlanarImageTest, StoresPlaneThreeFirstWithBitSevenLeftmost) {
  // Eight pixels of colours 0..7, then eight of 8..15.
  IndexedImage image{8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
  EXPECT_EQ(planarImage(image, 4), (std::vector<uint8_t>{0x00, 0xFF,     // plane 3
                                                         0x0F, 0x0F,     // plane 2
                                                         0x33, 0x33,     // plane 1
                                                         0x55, 0x55}));  // plane 0
  EXPECT_EQ(bitPlane(image, 0, 1), (std::vector<uint8_t>{0x55}));
}

TEST(Cp437Test, EveryCodeButZeroHasOneCharacterBothWays) {
  for (int code = 1; code < 256; ++code) {
    const text::Utf8Result utf8 = text::decodeUtf8(text::cp437ToUtf8(static_cast<uint8_t>(code)));
    ASSERT_EQ(utf8.chars.size(), 1u) << code;
    EXPECT_EQ(text::cp437FromUnicode(utf8.chars[0]), code) << code;
  }
  struct Known {
    char32_t c;
    int code;
  };
  for (Known k : {Known{U'☼', 0x0F},
                  {U'►', 0x10},
                  {U'◄', 0x11},
                  {U'⌂', 0x7F},
                  {U'░', 0xB0},
                  {U'─', 0xC4},
                  {U'█', 0xDB},
                  {U'▀', 0xDF},
                  {U'·', 0xFA},
                  {U'■', 0xFE},
                  {U'\u00A0', 0xFF},
                  {U'é', 0x82}}) {
    EXPECT_EQ(text::cp437FromUnicode(k.c), k.code);
  }
  EXPECT_FALSE(text::cp437FromUnicode(U'\0'));
  EXPECT_FALSE(text::cp437FromUnicode(U'€'));
}

TEST_F(IssueBuilderTest, ImageKeepsWhatDumpAndTablesShow) {
  const BuiltIssue issue = buildIssue(*base_);
  const BuiltIssue back = parseIssueImage(serializeIssue(issue), "issue.img");
  std::ostringstream dumped, dumpedBack, tables, tablesBack;
  writeDump(issue.texts, dumped);
  writeDump(back.texts, dumpedBack);
  EXPECT_EQ(dumped.str(), dumpedBack.str());
  writeTables(issue, true, tables);
  writeTables(back, true, tablesBack);
  EXPECT_EQ(tables.str(), tablesBack.str());
  EXPECT_EQ(back.font, issue.font);
  EXPECT_EQ(back.frameImage, issue.frameImage);

  // The dump shows the sources' lines as they were written.
  const std::string menu = readFile(*base_ / "menu/page0.txt");
  EXPECT_NE(dumped.str().find("=== menu page 0 ===\n" + menu), std::string::npos);
  EXPECT_NE(dumped.str().find("=== item 4: Item 4 (2 pages) ===\n--- page 1 of 2 ---\n"
                              "Article 4 page 0 row 0 ☼ ┌──┐ ░▒▓█\n"),
            std::string::npos);
  EXPECT_NE(dumped.str().find("Article 4 page 1 row 0 ☼ ┌──┐ ░▒▓█\n"), std::string::npos);

  std::vector<uint8_t> spoilt = serializeIssue(issue);
  spoilt.resize(spoilt.size() - 1);
  EXPECT_THROW(parseIssueImage(spoilt, "cut.img"), ContentError);
}

}  // namespace
}  // namespace tarv::issue
