#include "tools/issue-builder/contents.h"

#include <filesystem>

#include "text/cp437.h"
#include "text/lines.h"
#include "tools/issue-builder/content_error.h"
#include "tools/issue-builder/issue.h"
#include "tools/issue-builder/layout.h"

namespace tarv::issue {
namespace {

constexpr int kLineColumn = 17;  // the menu's vertical line
constexpr int kFirstItemRow = 3;
constexpr int kFooterRow = kPageRows - 1;

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// The part of `line` from `begin` to `end` without blanks at either end, and where it starts.
struct Field {
  std::u32string text;
  int column;
};
Field fieldOf(const std::u32string& line, std::size_t begin, std::size_t end) {
  while (begin < end && isBlank(line[begin])) ++begin;
  while (end > begin && isBlank(line[end - 1])) --end;
  return {line.substr(begin, end - begin), static_cast<int>(begin)};
}

// A title or section name: characters code page 437 has, at most `longest` of them.
void checkName(const Field& field, const char* what, int longest, const std::string& file,
               int line) {
  for (std::size_t i = 0; i < field.text.size(); ++i) {
    if (!text::cp437FromUnicode(field.text[i]) || field.text[i] == U'\t') {
      throw ContentError({file, line, -1, -1, field.column + static_cast<int>(i)},
                         std::string("the ") + what + " has a character code page 437 lacks");
    }
  }
  if (static_cast<int>(field.text.size()) > longest) {
    throw ContentError(
        {file, line, -1, -1, field.column + longest},
        std::string("the ") + what + " is longer than " + std::to_string(longest) + " characters");
  }
}

std::u32string padded(std::u32string s, int columns) {
  s.resize(static_cast<std::size_t>(columns), U' ');
  return s;
}

std::u32string rightAligned(const std::u32string& s, int columns) {
  return std::u32string(static_cast<std::size_t>(columns) - s.size(), U' ') + s;
}

std::u32string spacedOut(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (!out.empty()) out.push_back(U' ');
    out.push_back(c);
  }
  return out;
}

std::u32string twoDigits(int n) {
  return {static_cast<char32_t>(U'0' + n / 10), static_cast<char32_t>(U'0' + n % 10)};
}

std::vector<std::u32string> menuPage(const std::vector<ContentsEntry>& articles, int first, int end,
                                     int page, int pages, const std::u32string& masthead,
                                     std::string& items) {
  std::vector<std::u32string> rows;
  // The issue's name spaced out as issue 4's menu has it, when that fits between the blocks.
  const std::u32string spaced = spacedOut(masthead);
  const std::u32string name =
      static_cast<int>(spaced.size()) <= kPageColumns - 10 ? spaced : masthead;
  rows.push_back(static_cast<int>(name.size()) <= kPageColumns - 10
                     ? U" \u2593\u2592\u2591 " + name + U" \u2591\u2592\u2593"
                     : U" " + name);
  rows.push_back(pages == 1 ? U"  C O N T E N T S"
                            : U"  C O N T E N T S  \u00B7  side " +
                                  std::u32string(page == 0 ? U"one" : U"two"));
  rows.push_back(std::u32string(kLineColumn, U'\u2550') + U"\u2564" +
                 std::u32string(kPageColumns - kLineColumn - 1, U'\u2550'));

  // Sections are set apart by a short rule where the page has rows to spare, the first
  // changes first.
  const int count = end - first;
  int spare = kFooterRow - kFirstItemRow - count;
  const std::u32string gap = std::u32string(kLineColumn, U' ') + U"\u251C\u2500\u2500\u2500\u2500";
  for (int item = first; item < end; ++item) {
    const ContentsEntry& entry = articles[static_cast<std::size_t>(item)];
    const bool newSection =
        item == first || entry.section != articles[static_cast<std::size_t>(item - 1)].section;
    if (newSection && item != first && spare > 0) {
      rows.push_back(gap);
      --spare;
    }
    const std::u32string left = newSection && !entry.section.empty()
                                    ? rightAligned(entry.section, kLineColumn - 2) + U"  "
                                    : std::u32string(kLineColumn, U' ');
    const int row = static_cast<int>(rows.size());
    rows.push_back(padded(left + U"\u2502  " + twoDigits(item + 1) + U" \u25BA", kLabelColumn) +
                   entry.title);
    items += std::to_string(item) + " " + std::to_string(page) + " " + std::to_string(row) + " | " +
             utf8Of(entry.title) + "\n";
  }
  while (static_cast<int>(rows.size()) < kFooterRow) {
    rows.push_back(std::u32string(kLineColumn, U' ') + U"\u2502");
  }
  const std::u32string hint =
      std::u32string(pages == 2 ? U" \u25C4 \u25BA other side \u00B7" : U"") +
      U" \u2191 \u2193 choose \u00B7 Enter reads \u00B7 Esc quits ";
  const std::u32string footer =
      std::u32string(kLineColumn, U'\u2550') + U"\u2567" + std::u32string(3, U'\u2550') + hint;
  rows.push_back(footer + std::u32string(kPageColumns - footer.size(), U'\u2550'));
  return rows;
}

}  // namespace

std::string pathInIssue(std::string_view path, const std::string& file, int line) {
  const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  if (path.empty()) throw ContentError({file, line, -1, -1, -1}, "no file named");
  if (p.is_absolute() || p.has_root_name() || p.empty() || *p.begin() == "..") {
    throw ContentError(
        {file, line, -1, -1, -1},
        "'" + std::string(path) + "' is not inside the issue's folder: name files relative to it");
  }
  return p.generic_string();
}

Contents readContents(std::string_view text, const std::string& file) {
  Contents contents;
  std::u32string section;
  bool listing = false;  // past the settings
  const std::vector<std::string_view> lines = text::splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    const std::string_view content = text::trim(lines[n]);
    // Before the first section or article, a line with "= " is a setting even with a '|' in
    // its value (a prompt may ask "Yes | No"); after it, every line is a section or an article.
    const bool comment = content.empty() || content.front() == '#';
    const bool hasEquals = content.find("= ") != std::string_view::npos;
    const bool listLine =
        !comment && (content.front() == '[' || content.find('|') != std::string_view::npos);
    const bool setting = !comment && !listing && (hasEquals || !listLine);
    if (!comment && listing && !listLine) {
      throw ContentError(
          {file, line, -1, -1, -1},
          hasEquals ? "a setting after the articles: the settings (name = value) come first"
                    : "expected 'Title | file', '[section]' or a setting before them");
    }
    contents.settings += std::string(setting ? lines[n] : std::string_view()) + "\n";
    if (setting || content.empty() || content.front() == '#') continue;

    const text::Utf8Result utf8 = text::decodeUtf8(lines[n]);
    if (utf8.badChar) {
      throw ContentError({file, line, -1, -1, static_cast<int>(*utf8.badChar)}, "malformed UTF-8");
    }
    const std::u32string chars(utf8.chars.begin(), utf8.chars.end());
    listing = true;
    if (content.front() == '[') {
      const std::size_t open = chars.find(U'['), close = chars.rfind(U']');
      if (close == std::u32string::npos || close < open) {
        throw ContentError({file, line, -1, -1, -1}, "a section is written [name]");
      }
      const Field name = fieldOf(chars, open + 1, close);
      checkName(name, "section", kSectionLength, file, line);
      section = name.text;
      continue;
    }
    if (static_cast<int>(contents.articles.size()) == kMostItems) {
      throw ContentError({file, line, -1, -1, -1},
                         "a 27th article: an issue has 1 to 26 (13 a menu page)");
    }
    std::vector<std::size_t> bars;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] == U'|') bars.push_back(i);
    }
    if (bars.size() > 2) {
      throw ContentError({file, line, -1, -1, static_cast<int>(bars[2])},
                         "expected 'Title | file' or 'Title | file | drawn'");
    }
    ContentsEntry entry;
    entry.section = section;
    entry.line = line;
    const Field title = fieldOf(chars, 0, bars[0]);
    if (title.text.empty())
      throw ContentError({file, line, -1, -1, -1}, "the article has no title");
    checkName(title, "title", kLabelLength, file, line);
    entry.title = title.text;
    const std::size_t fileEnd = bars.size() == 2 ? bars[1] : chars.size();
    entry.file = pathInIssue(utf8Of(fieldOf(chars, bars[0] + 1, fileEnd).text), file, line);
    if (bars.size() == 2) {
      const Field kind = fieldOf(chars, bars[1] + 1, chars.size());
      if (kind.text != U"drawn") {
        throw ContentError({file, line, -1, -1, kind.column},
                           "after the file only 'drawn' may follow (hand-drawn pages)");
      }
      entry.drawn = true;
    }
    contents.articles.push_back(std::move(entry));
  }
  if (contents.articles.empty()) {
    throw ContentError({file}, "no articles: list 1 to 26 as 'Title | file'");
  }
  return contents;
}

std::u32string mastheadOf(const std::u32string& title) {
  std::u32string out = title;
  for (char32_t& c : out) {
    if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  }
  return out;
}

Menus makeMenus(const std::vector<ContentsEntry>& articles, const std::u32string& masthead) {
  Menus menus;
  const int count = static_cast<int>(articles.size());
  const int pages = count <= kItemsOnPage0 ? 1 : 2;
  for (int page = 0; page < pages; ++page) {
    const int first = page == 0 ? 0 : kItemsOnPage0;
    const int end = page == 0 ? std::min(count, kItemsOnPage0) : count;
    std::string text;
    for (const std::u32string& row :
         menuPage(articles, first, end, page, pages, masthead, menus.items)) {
      text += utf8Of(row) + "\n";
    }
    menus.pages.push_back(std::move(text));
  }
  return menus;
}

}  // namespace tarv::issue
