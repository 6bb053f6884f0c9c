// Issues written as plain files: the contents list and the menus made from it, articles laid
// out from paragraphs, the farewell screen from text, and a whole issue built from a list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "tests/support/files.h"
#include "tests/tools/issue-builder/fixture_issue.h"
#include "text/cp437.h"
#include "tools/issue-builder/contents.h"
#include "tools/issue-builder/issue.h"
#include "tools/issue-builder/layout.h"

namespace tarv::issue {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::u32string u32(std::string_view utf8) {
  const text::Utf8Result r = text::decodeUtf8(utf8);
  return {r.chars.begin(), r.chars.end()};
}

std::string withoutTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text rows of laid-out pages: [page][row], without the frame and the trailing blanks.
std::vector<std::vector<std::string>> textRows(const std::string& pages) {
  const std::vector<std::string> lines = linesOf(pages);
  std::vector<std::vector<std::string>> out;
  for (std::size_t first = 0; first + kPageRows <= lines.size(); first += kPageRows) {
    std::vector<std::string>& rows = out.emplace_back();
    for (int row = 1; row <= kTextRows; ++row) {
      const std::string& line = lines[first + static_cast<std::size_t>(row)];
      // "║ " before the text and " ║" after it; ║ is three bytes in UTF-8.
      rows.push_back(withoutTrailingBlanks(line.substr(4, line.size() - 8)));
    }
  }
  return out;
}

std::string refusal(const std::function<void()>& run) {
  try {
    run();
  } catch (const ContentError& e) {
    return e.what();
  }
  return "accepted";
}

std::string startOf(const std::string& s, std::size_t n) { return s.substr(0, n); }

// ---- the contents list and its menus

std::vector<ContentsEntry> entries(int count) {
  std::vector<ContentsEntry> list;
  for (int i = 0; i < count; ++i) {
    // Sections of three articles: s0, s0, s0, s1, ...
    list.push_back({u32("s" + std::to_string(i / 3)), u32("Article number " + std::to_string(i)),
                    "a.txt", false, i + 1});
  }
  return list;
}

std::string oneLinePage(const std::string& text) {
  std::string page = text + "\n";
  for (int row = 1; row < kPageRows; ++row) page += "\n";
  return page;
}

TEST(ContentsListTest, MenusListEveryArticleWithItsLabelFromColumn25) {
  for (const int count : {1, 3, 13, 14, 26}) {
    SCOPED_TRACE(count);
    const std::vector<ContentsEntry> list = entries(count);
    const Menus menus = makeMenus(list, U"MY ISSUE #1");
    ASSERT_EQ(menus.pages.size(), count <= 13 ? 1u : 2u);
    // The builder's own check: each label is its menu row from column 25, in order, 13 to a
    // page.
    const IssueTexts texts = makeIssueTexts(menus.pages, menus.items,
                                            std::vector<std::string>(count, oneLinePage("text")));
    EXPECT_EQ(texts.itemCount, count);
    EXPECT_EQ(texts.menuPageCount, count <= 13 ? 1 : 2);
    for (int item = 0; item < count; ++item) {
      SCOPED_TRACE(item);
      const std::vector<std::string> rows = linesOf(menus.pages[item < 13 ? 0 : 1]);
      const std::string& row = rows.at(static_cast<std::size_t>(texts.itemRows[item]));
      const std::u32string cells = u32(row);
      EXPECT_EQ(cells.substr(kLabelColumn), list[item].title);
      char number[16];
      std::snprintf(number, sizeof number, "%02d", item + 1);
      EXPECT_EQ(cells.substr(17, 8), U"\u2502  " + u32(number) + U" \u25BA ");
      // The section's name, right-aligned before the line, beside its first article on a page.
      const bool first = item == 0 || item == 13 || item % 3 == 0;
      EXPECT_EQ(cells.substr(0, 15),
                first ? std::u32string(13, U' ') + list[item].section : std::u32string(15, U' '));
    }
  }
}

TEST(ContentsListTest, AMenuPageLooksLikeIssue4s) {
  std::vector<ContentsEntry> list = {
      {U"news", U"Scene News", "n.txt", false, 1},
      {U"news", U"More News", "m.txt", false, 2},
      {U"", U"Letters", "l.txt", false, 3},
  };
  const std::vector<std::string> rows = linesOf(makeMenus(list, U"ZINE #2").pages.at(0));
  const std::vector<std::string> expected = {
      " ▓▒░ Z I N E   # 2 ░▒▓",
      "  C O N T E N T S",
      "═════════════════╤══════════════════════════════════════════════════════════════",
      "           news  │  01 ► Scene News",
      "                 │  02 ► More News",
      "                 ├────",
      "                 │  03 ► Letters",
      "                 │",
  };
  ASSERT_EQ(rows.size(), 20u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
  EXPECT_EQ(rows[18], "                 │");
  EXPECT_EQ(rows[19],
            "═════════════════╧═══ ↑ ↓ choose · Enter reads · Esc quits ═════════════════════");
  // With two pages, each says which side it is and how to turn to the other.
  const Menus two = makeMenus(entries(14), U"ZINE #2");
  EXPECT_EQ(linesOf(two.pages.at(1))[1], "  C O N T E N T S  ·  side two");
  EXPECT_EQ(u32(linesOf(two.pages.at(0))[19]).substr(21, 17), U" \u25C4 \u25BA other side \u00B7");
}

TEST(ContentsListTest, ReadsSettingsThenSectionsAndArticles) {
  const Contents c = readContents(
      "# comment\n"
      "title = T\n"
      "prompt = Yes | No? \n"
      "\n"
      "[ news ]\n"
      "First | a/one.txt\n"
      "  Second|two.txt | drawn\n"
      "[]\n"
      "Third | ./x/../three.txt\n",
      "contents.txt");
  EXPECT_EQ(linesOf(c.settings), (std::vector<std::string>{"", "title = T", "prompt = Yes | No? ",
                                                           "", "", "", "", "", ""}));
  ASSERT_EQ(c.articles.size(), 3u);
  EXPECT_EQ(c.articles[0].section, U"news");
  EXPECT_EQ(c.articles[0].file, "a/one.txt");
  EXPECT_EQ(c.articles[1].title, U"Second");
  EXPECT_TRUE(c.articles[1].drawn);
  EXPECT_EQ(c.articles[1].line, 7);
  EXPECT_EQ(c.articles[2].section, U"");
  EXPECT_EQ(c.articles[2].file, "three.txt");
}

TEST(ContentsListTest, RefusesAFaultWithItsLine) {
  std::string many = "title = T\n";
  for (int i = 0; i < 27; ++i) many += "A" + std::to_string(i) + " | a.txt\n";
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"27 articles", many, "contents.txt:28: a 27th article: an issue has 1 to 26"},
      {"no articles", "title = T\n# none\n", "contents.txt: no articles"},
      {"title of 56", "[s]\n" + std::string(56, 'x') + " | a.txt\n",
       "contents.txt:2:56: the title is longer than 55 characters"},
      {"section of 16", "[ " + std::string(16, 's') + "]\n",
       "contents.txt:1:18: the section is longer than 15 characters"},
      {"title with a character code page 437 lacks", "Caf\u20AC | a.txt\n",
       "contents.txt:1:4: the title has a character"},
      {"setting after an article", "A | a.txt\ntitle = T\n",
       "contents.txt:2: a setting after the articles"},
      {"a line that is no article after the articles", "A | a.txt\nB a.txt\n",
       "contents.txt:2: expected 'Title | file'"},
      {"file outside the folder", "A | ../secret.txt\n",
       "contents.txt:1: '../secret.txt' is not inside the issue's folder"},
      {"absolute file", "A | /etc/passwd\n", "contents.txt:1: '/etc/passwd' is not inside"},
      {"no file", "A | \n", "contents.txt:1: no file named"},
      {"unknown third field", "A | a.txt | bold\n",
       "contents.txt:1:13: after the file only 'drawn' may follow"},
      {"no title", " | a.txt\n", "contents.txt:1: the article has no title"},
      {"unclosed section", "[news\n", "contents.txt:1: a section is written [name]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string what = refusal([&] { readContents(c.text, "contents.txt"); });
    EXPECT_EQ(startOf(what, std::strlen(c.expected)), c.expected) << what;
  }
}

// ---- articles from paragraphs

std::string words(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, "%sword%02d", s.empty() ? "" : " ", i);
    s += w;
  }
  return s;
}

std::string lines(int count, const std::string& prefix) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

TEST(ArticleLayoutTest, LaysParagraphsOutIntoPages) {
  using Rows = std::map<std::pair<int, int>, std::string>;  // (page, row) -> text
  const struct {
    const char* name;
    std::string text;
    int pages;
    Rows rows;
  } cases[] = {
      // Eleven words of six letters and their blanks fill 76 columns exactly.
      {"wrap at the word",
       words(1, 11) + "\n" + words(12, 4) + "\n\n" + words(16, 12),
       1,
       {{{0, 0}, words(1, 11)},
        {{0, 1}, words(12, 4)},
        {{0, 2}, ""},
        {{0, 3}, words(16, 11)},
        {{0, 4}, "word27"},
        {{0, 5}, ""}}},
      {"a word longer than a line",
       "a " + std::string(80, 'x') + " b",
       1,
       {{{0, 0}, "a"}, {{0, 1}, std::string(76, 'x')}, {{0, 2}, "xxxx b"}}},
      {"forced page break",
       "one\n\n[page]\n\ntwo\n[page]\n[page]\nthree",
       3,
       {{{0, 0}, "one"}, {{0, 1}, ""}, {{1, 0}, "two"}, {{2, 0}, "three"}}},
      {"preformatted block kept as written",
       "text\n```\n  a   b   \n\n\tc  # [page]\n    ```\nafter",
       1,
       {{{0, 0}, "text"},
        {{0, 1}, ""},
        {{0, 2}, "  a   b"},
        {{0, 3}, ""},
        {{0, 4}, "        c  # [page]"},
        {{0, 5}, ""},
        {{0, 6}, "after"}}},
      {"preformatted block moved whole to the next page",
       lines(14, "- l") + "```\n1\n2\n3\n4\n```",
       2,
       {{{0, 13}, "► l14"}, {{0, 14}, ""}, {{1, 0}, "1"}, {{1, 3}, "4"}}},
      // Twenty one-line paragraphs: nine on the first page, a blank row after each.
      {"paragraphs run over onto the next page",
       lines(20, "\nl"),
       3,
       {{{0, 0}, "l1"}, {{0, 1}, ""}, {{0, 16}, "l9"}, {{0, 17}, ""}, {{1, 0}, "l10"}}},
      {"a list runs over onto the next page",
       [] {
         std::string s;
         for (int i = 1; i <= 20; ++i) s += "- item " + std::to_string(i) + "\n";
         return s;
       }(),
       2,
       {{{0, 0}, "► item 1"}, {{0, 17}, "► item 18"}, {{1, 0}, "► item 19"}}},
      {"heading kept with the row after it",
       lines(16, "- p") + "\n# Heading\nbody",
       2,
       {{{0, 15}, "► p16"},
        {{0, 16}, ""},
        {{0, 17}, ""},
        {{1, 0},
         "■ Heading " +
             [] {
               std::string rule;
               for (int i = 0; i < 66; ++i) rule += "─";
               return rule;
             }()},
        {{1, 1}, "body"}}},
      {"list items, wrapped with a hanging indent",
       "- " + words(1, 11) + "\n- b\n\n- c",
       1,
       {{{0, 0}, "► " + words(1, 10)},
        {{0, 1}, "  word11"},
        {{0, 2}, "► b"},
        {{0, 3}, ""},
        {{0, 4}, "► c"}}},
      {"tabs outside a block are blanks",
       "#\tTab\tbed\n-\tone\ttwo",
       1,
       {{{0, 0},
         "■ Tab bed " +
             [] {
               std::string rule;
               for (int i = 0; i < 66; ++i) rule += "─";
               return rule;
             }()},
        {{0, 1}, "► one two"}}},
      {"an empty article is one blank page", "\n\n", 1, {{{0, 0}, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string laid = layoutArticle(c.text, "a.txt", U"ZINE", U"Title");
    const std::vector<std::vector<std::string>> pages = textRows(laid);
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages) << laid;
    for (const auto& [at, expected] : c.rows) {
      EXPECT_EQ(
          pages.at(static_cast<std::size_t>(at.first)).at(static_cast<std::size_t>(at.second)),
          expected)
          << "page " << at.first + 1 << ", row " << at.second + 1;
    }
  }
}

TEST(ArticleLayoutTest, DrawsTheFrameAndCounterAsIssue4Has) {
  const std::vector<std::string> drawn = linesOf(
      tarv::testing::readFile(fs::path(TARV_SOURCE_DIR) / "content/issue4/articles/00.txt"));
  ASSERT_EQ(drawn.size(), 40u);
  const std::vector<std::string> laid = linesOf(
      layoutArticle(lines(10, "line ") + "[page]\nend", "a.txt", U"TARVENDEL #4", U"Editor Talk"));
  ASSERT_EQ(laid.size(), 40u);
  for (const std::size_t line : {0u, 19u, 20u, 39u}) EXPECT_EQ(laid[line], drawn[line]) << line;
  EXPECT_EQ(laid[1],
            "║ line 1 line 2 line 3 line 4 line 5 line 6 line 7 line 8 line 9 line 10       ║");

  // Ten pages, the most an article has: the counter takes two digits and the line stays 80.
  std::string ten;
  for (int page = 0; page < 10; ++page) ten += "p\n[page]\n";
  const std::vector<std::string> tenPages =
      linesOf(layoutArticle(ten, "a.txt", U"ZINE", std::u32string(63, U'x')));
  ASSERT_EQ(tenPages.size(), 200u);
  for (const std::string& line : tenPages) EXPECT_EQ(u32(line).size(), 80u) << line;
  EXPECT_EQ(tenPages[0], "╔═[ ZINE ]═[ " + std::string(63, 'x') + " ]═╗");
  EXPECT_EQ(tenPages[19],
            "╚═[ ◄ ► pages · Esc menu ]═════════════════[ 1/10 ]═════════════════[ more ► ]═╝");
  EXPECT_EQ(tenPages[199],
            "╚═[ ◄ ► pages · Esc menu ]═════════════════[ 10/10 ]═══════════════[ ■ end ■ ]═╝");
}

TEST(ArticleLayoutTest, RefusesAFaultWithFileLineAndColumn) {
  std::string eleven;
  for (int page = 1; page <= 11; ++page) eleven += "page " + std::to_string(page) + "\n[page]\n";
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"eleven pages", eleven,
       "a.txt:21: the article runs to 11 pages; the reader shows at most 10"},
      // One-line paragraphs, nine to a page: the 91st starts page 11.
      {"eleven pages of running text", lines(200, "\nx"),
       "a.txt:182: the article runs to 23 pages"},
      {"a character code page 437 lacks", "ok\nabc \u2014 d",
       "a.txt:2:5: character U+2014 has no code page 437 code"},
      {"malformed UTF-8", "ab\xC3(", "a.txt:1:3: malformed UTF-8"},
      {"preformatted line of 77", "```\n" + std::string(77, '#') + "\n```",
       "a.txt:2:77: preformatted line longer than 76 characters"},
      {"tabs past the width", "```\n\t\t\t\t\t\t\t\t\t\tx\n```",
       "a.txt:2:77: preformatted line longer than 76"},
      {"unclosed block", "a\n  ```\nb\n", "a.txt:2: preformatted block not closed"},
      {"heading of 73", "#  " + std::string(73, 'h'), "a.txt:1:76: heading longer than 72"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string what = refusal([&] { layoutArticle(c.text, "a.txt", U"Z", U"T"); });
    EXPECT_EQ(startOf(what, std::strlen(c.expected)), c.expected) << what;
  }
}

// ---- the farewell screen

using Cell = std::pair<int, int>;  // a character and its colour

TEST(FarewellTextTest, CellsFromTheTextAndColoursFromTheDigitsBelow) {
  const std::vector<uint8_t> screen = farewellFromText(
      "Hi \u2588\n\n" + std::string(80, '-') + "\n[colours]\nE.aF\n\n7\n", "farewell.txt");
  ASSERT_EQ(screen.size(), 2080u);
  auto cell = [&](int row, int col) {
    return Cell(screen[static_cast<std::size_t>((row * 80 + col) * 2)],
                screen[static_cast<std::size_t>((row * 80 + col) * 2 + 1)]);
  };
  EXPECT_EQ(cell(0, 0), Cell('H', 0x0E));
  EXPECT_EQ(cell(0, 1), Cell('i', 0x07));
  EXPECT_EQ(cell(0, 2), Cell(' ', 0x0A));
  EXPECT_EQ(cell(0, 3), Cell(0xDB, 0x0F));
  EXPECT_EQ(cell(0, 4), Cell(' ', 0x07));
  EXPECT_EQ(cell(2, 79), Cell('-', 0x07));
  EXPECT_EQ(cell(2, 0), Cell('-', 0x07));
  EXPECT_EQ(cell(12, 79), Cell(' ', 0x07));

  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {lines(14, "row "), "farewell.txt:14: text rows past the screen's 13"},
      {"a\n[colours]\n" + lines(14, ""), "farewell.txt:16: colour rows past the screen's 13"},
      {"a\n[colours]\n1g", "farewell.txt:3:2: a colour is a hexadecimal digit"},
      {std::string(81, 'x'), "farewell.txt:1:81: line longer than 80 characters"},
      {"\u00E9\u2014", "farewell.txt:1:2: character U+2014 has no code page 437 code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string what = refusal([&] { farewellFromText(c.text, "farewell.txt"); });
    EXPECT_EQ(startOf(what, std::strlen(c.expected)), c.expected) << what;
  }
}

// ---- a whole issue from a list

class ListedIssueTest : public ::testing::Test {
 protected:
  // The fixture issue with its hand-drawn texts and strings replaced by a contents list of
  // three articles: two of text, one drawn.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarv-listed-issue-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    testing::writeFixtureIssue(dir_);
    for (const char* gone : {"menu", "items.txt", "strings.txt", "farewell.bin"}) {
      fs::remove_all(dir_ / gone);
    }
    fs::rename(dir_ / "articles/01.txt", dir_ / "drawn.txt");
    fs::remove_all(dir_ / "articles");
    writeText(dir_ / "contents.txt",
              "title = Zine #2\nprompt = Sound? (Y/N) \nfarewell = bye.txt\n\n[news]\n"
              "First | articles/one.txt\nDrawn | drawn.txt | drawn\n[more]\n"
              "Third | articles/three.txt\n");
    writeText(dir_ / "articles/one.txt", "Hello.\n[page]\nPage two.\n");
    writeText(dir_ / "articles/three.txt", "# Third\n\nThe end.\n");
    writeText(dir_ / "bye.txt", "Bye\n[colours]\nC\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ListedIssueTest, BuildsMenusArticlesPromptAndFarewellFromTheList) {
  const BuiltIssue issue = buildIssue(dir_);
  EXPECT_EQ(issue.texts.itemCount, 3);
  EXPECT_EQ(issue.texts.menuPageCount, 1);
  EXPECT_EQ(issue.title, "Zine #2");
  // The title centred between FEh characters, three line breaks, the question, the '$'.
  const std::string title = std::string(34, ' ') + "\xFE Zine #2 \xFE";
  EXPECT_EQ(std::string(issue.startupPrompt.begin(), issue.startupPrompt.end()),
            title + "\r\n\r\n\r\nSound? (Y/N) $");
  EXPECT_EQ(issue.farewellScreen[0], 'B');
  EXPECT_EQ(issue.farewellScreen[1], 0x0C);

  // A row of an article as the reader decodes it, without its trailing blanks.
  auto row = [&](int item, int page, int number) {
    const std::vector<uint8_t> article = decodeArticle(issue.texts, item);
    return withoutTrailingBlanks(text::cp437ToUtf8(article.data() + page * 1600 + number * 80, 80));
  };
  EXPECT_EQ(issue.texts.articleLastPage[0], 1);
  EXPECT_EQ(
      row(0, 0, 0), "╔═[ ZINE #2 ]" + [] {
        std::string rule;
        for (int i = 0; i < 56; ++i) rule += "═";
        return rule;
      }() + "[ First ]═╗");
  EXPECT_EQ(row(0, 0, 1),
            "║ Hello.                                                                       ║");
  EXPECT_EQ(row(0, 1, 1).substr(0, 13), "║ Page two.");
  EXPECT_EQ(issue.texts.articleLastPage[2], 0);
  // The drawn article is taken as it is.
  const std::vector<std::string> drawn = linesOf(testing::fixtureArticle(1, 2));
  EXPECT_EQ(issue.texts.articleLastPage[1], 1);
  for (const int n : {0, 19, 20, 39}) {
    EXPECT_EQ(row(1, n / 20, n % 20), withoutTrailingBlanks(drawn[static_cast<std::size_t>(n)]));
  }
  // Without a farewell file an issue with a list says goodbye with its title.
  writeText(dir_ / "contents.txt", "title = Zine #2\nprompt = ? \nOnly | articles/one.txt\n");
  const BuiltIssue plain = buildIssue(dir_);
  EXPECT_EQ(plain.farewellScreen, defaultFarewell(U"Zine #2"));
  EXPECT_EQ(plain.texts.itemCount, 1);
}

TEST_F(ListedIssueTest, RefusesNamingTheFileAsTheListGivesIt) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string expected;
  } cases[] = {
      {"a character in an article",
       [](const fs::path& d) { writeText(d / "articles/three.txt", "a\nb\n\u2014"); },
       "articles/three.txt:3:1: character U+2014"},
      {"a drawn article of 21 rows",
       [](const fs::path& d) { writeText(d / "drawn.txt", testing::fixtureArticle(1, 1) + "x\n"); },
       "drawn.txt:21: page 2: page has 1 rows, not 20"},
      {"an article file missing", [](const fs::path& d) { fs::remove(d / "articles/one.txt"); },
       "articles/one.txt: cannot be read"},
      {"the farewell file missing", [](const fs::path& d) { fs::remove(d / "bye.txt"); },
       "bye.txt: cannot be read"},
      {"names too long for the frame",
       [](const fs::path& d) {
         writeText(d / "contents.txt", "title = " + std::string(20, 't') + "\nprompt = ? \n" +
                                           std::string(48, 'a') + " | articles/one.txt\n");
       },
       "contents.txt:3: the issue's title and this article's take 68 characters together"},
      {"a prompt without a title",
       [](const fs::path& d) {
         writeText(d / "contents.txt", "prompt = ?\nA | articles/one.txt\n");
       },
       "contents.txt: needs both 'title' and 'prompt'"},
      {"an unknown setting",
       [](const fs::path& d) {
         writeText(d / "contents.txt",
                   "title = T\nprompt = ?\ncolour = red\nA | articles/one.txt\n");
       },
       "contents.txt:3: unknown string 'colour'"},
      {"a farewell outside the folder",
       [](const fs::path& d) {
         writeText(d / "contents.txt",
                   "title = T\nprompt = ?\nfarewell = ../bye.txt\nA | drawn.txt\n");
       },
       "contents.txt:3: '../bye.txt' is not inside the issue's folder"},
      {"a group over 64 KB",
       [](const fs::path& d) {
         std::mt19937 random(7);
         std::string list = "title = T\nprompt = ?\n";
         for (int item = 0; item < 8; ++item) {
           std::string text;
           for (int i = 0; i < 18 * 76 * 10; ++i)
             text.push_back(static_cast<char>(33 + random() % 94));
           writeText(d / ("r" + std::to_string(item) + ".txt"), text);
           list += "R | r" + std::to_string(item) + ".txt\n";
         }
         writeText(d / "contents.txt", list);
       },
       "r4.txt: article group 0 grows to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.spoil(dir_);
    const std::string expected = dir_.string() + "/" + c.expected;
    const std::string what = refusal([&] { buildIssue(dir_); });
    EXPECT_EQ(startOf(what, expected.size()), expected) << what;
  }
}

// The hand-drawn form takes a farewell file from strings.txt too, in place of farewell.bin.
TEST(HandDrawnIssueTest, TakesTheFarewellFileStringsTxtNames) {
  const fs::path dir =
      fs::temp_directory_path() / ("tarv-drawn-farewell-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  testing::writeFixtureIssue(dir, 3);
  fs::remove(dir / "farewell.bin");
  writeText(dir / "strings.txt",
            tarv::testing::readFile(dir / "strings.txt") + "farewell = screens/bye.txt\n");
  writeText(dir / "screens/bye.txt", "So long\n[colours]\n9\n");
  const BuiltIssue issue = buildIssue(dir);
  EXPECT_EQ(issue.farewellScreen, farewellFromText("So long\n[colours]\n9\n", "bye.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarv::issue
