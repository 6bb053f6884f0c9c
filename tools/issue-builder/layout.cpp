#include "tools/issue-builder/layout.h"

#include <algorithm>
#include <cstdio>

#include "text/cp437.h"
#include "text/lines.h"
#include "tools/issue-builder/content_error.h"

namespace tarv::issue {
namespace {

using text::splitLines;
using text::trim;

constexpr int kScreenColumns = 80;
constexpr int kArticlePages = 10;  // the most the reader holds of one article
constexpr uint8_t kFarewellColour = 0x07;

std::u32string number(int n) {
  std::u32string s;
  for (char c : std::to_string(n)) s.push_back(static_cast<char32_t>(c));
  return s;
}

std::u32string repeat(char32_t c, int count) {
  return std::u32string(static_cast<std::size_t>(std::max(count, 0)), c);
}

int width(const std::u32string& s) { return static_cast<int>(s.size()); }

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// One row of an article's text, with the source line it comes from (for the refusal of an
// article that runs too long).
struct Row {
  std::u32string text;
  int line;
};

// A piece of an article as written: a paragraph or list item (words to wrap), a heading, a
// preformatted block (rows as they are) or a page break.
struct Block {
  enum Kind { paragraph, listItem, heading, preformatted, pageBreak } kind;
  std::vector<Row> pieces;  // words, the heading, or the block's rows
  int line;
  bool joined = false;  // a list item right under the one before: no blank row between them
};

std::vector<Row> wrap(const std::vector<Row>& words, int columns) {
  std::vector<Row> rows;
  Row row{{}, 0};
  auto finish = [&] {
    if (!row.text.empty()) rows.push_back(row);
    row = {{}, 0};
  };
  for (const Row& word : words) {
    std::u32string rest = word.text;
    if (!row.text.empty() && width(row.text) + 1 + width(rest) > columns) finish();
    // A word longer than a line is cut at the line's end and goes on in the next.
    while (width(rest) > columns) {
      rows.push_back({rest.substr(0, static_cast<std::size_t>(columns)), word.line});
      rest.erase(0, static_cast<std::size_t>(columns));
    }
    if (rest.empty()) continue;
    if (row.text.empty()) {
      row.line = word.line;
    } else {
      row.text.push_back(U' ');
    }
    row.text += rest;
  }
  finish();
  return rows;
}

std::vector<Row> render(const Block& block) {
  switch (block.kind) {
    case Block::paragraph:
      return wrap(block.pieces, kTextColumns);
    case Block::listItem: {
      std::vector<Row> rows = wrap(block.pieces, kTextColumns - 2);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].text.insert(0, i == 0 ? U"\u25BA " : U"  ");
      }
      return rows;
    }
    case Block::heading: {
      const std::u32string& text = block.pieces[0].text;
      return {{U"\u25A0 " + text + U" " + repeat(U'\u2500', kTextColumns - 3 - width(text)),
               block.line}};
    }
    case Block::preformatted:
      return block.pieces;
    case Block::pageBreak:
      break;
  }
  return {};
}

std::vector<Row> wordsOf(const std::u32string& text, int line) {
  std::vector<Row> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !isBlank(text[j])) ++j;
    if (j > i) words.push_back({text.substr(i, j - i), line});
    i = j;
  }
  return words;
}

std::u32string trimmed(const std::u32string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::u32string expandTabs(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c == U'\t') {
      out += repeat(U' ', 8 - width(out) % 8);
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

std::vector<Block> readBlocks(std::string_view text, const std::string& file) {
  std::vector<Block> blocks;
  bool open = false;  // a paragraph or list item that the next line of text continues
  int fenceLine = 0;  // the line that opened the preformatted block being read, or 0
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    const std::u32string chars = charactersOf(lines[n], file, line);
    if (fenceLine != 0) {
      if (trimmed(chars).starts_with(U"```")) {
        fenceLine = 0;
        continue;
      }
      const std::u32string row = expandTabs(chars);
      if (width(row) > kTextColumns) {
        throw ContentError(
            {file, line, -1, -1, kTextColumns},
            "preformatted line longer than " + std::to_string(kTextColumns) + " characters");
      }
      blocks.back().pieces.push_back({row, line});
      continue;
    }
    // Outside a preformatted block a tab is a blank.
    std::u32string flat = chars;
    std::replace(flat.begin(), flat.end(), U'\t', U' ');
    const std::u32string content = trimmed(flat);
    if (content.starts_with(U"```")) {
      blocks.push_back({Block::preformatted, {}, line});
      fenceLine = line;
      open = false;
    } else if (content == U"[page]") {
      blocks.push_back({Block::pageBreak, {}, line});
      open = false;
    } else if (content.empty()) {
      open = false;
    } else if (content.starts_with(U"# ") || content == U"#") {
      const std::u32string heading = trimmed(content.substr(1));
      if (width(heading) > kTextColumns - 4) {
        std::size_t at = flat.find(U'#') + 1;
        while (flat[at] == U' ') ++at;
        throw ContentError(
            {file, line, -1, -1, static_cast<int>(at) + kTextColumns - 4},
            "heading longer than " + std::to_string(kTextColumns - 4) + " characters");
      }
      blocks.push_back({Block::heading, {{heading, line}}, line});
      open = false;
    } else if (content.starts_with(U"- ") || content.starts_with(U"* ")) {
      const bool joined = open && blocks.back().kind == Block::listItem;
      blocks.push_back({Block::listItem, wordsOf(content.substr(2), line), line, joined});
      open = true;
    } else if (open) {
      const std::vector<Row> words = wordsOf(content, line);
      blocks.back().pieces.insert(blocks.back().pieces.end(), words.begin(), words.end());
    } else {
      blocks.push_back({Block::paragraph, wordsOf(content, line), line});
      open = true;
    }
  }
  if (fenceLine != 0) {
    throw ContentError({file, fenceLine, -1, -1, -1},
                       "preformatted block not closed: end it with a line ```");
  }
  return blocks;
}

// The blocks' rows on pages of kTextRows: a blank row between blocks (none after a heading,
// between the items of one list or at a page's top), a heading kept with the row after it, a
// preformatted block that fits on a page kept on one.
std::vector<std::vector<Row>> paginate(const std::vector<Block>& blocks) {
  std::vector<std::vector<Row>> pages(1);
  auto room = [&] { return kTextRows - static_cast<int>(pages.back().size()); };
  bool afterHeading = false;
  for (const Block& block : blocks) {
    if (block.kind == Block::pageBreak) {
      if (!pages.back().empty()) pages.emplace_back();
      afterHeading = false;
      continue;
    }
    const std::vector<Row> rows = render(block);
    if (rows.empty()) continue;
    int together = 1;
    if (block.kind == Block::heading) together = 2;
    if (block.kind == Block::preformatted) {
      together = std::min(static_cast<int>(rows.size()), kTextRows);
    }
    int gap = pages.back().empty() || afterHeading || block.joined ? 0 : 1;
    if (gap + together > room() && !pages.back().empty() && !afterHeading) {
      pages.emplace_back();
      gap = 0;
    }
    if (gap != 0) pages.back().push_back({{}, block.line});
    for (const Row& row : rows) {
      if (room() == 0) pages.emplace_back();
      pages.back().push_back(row);
    }
    afterHeading = block.kind == Block::heading;
  }
  // A page break at the end starts no page.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace

std::u32string charactersOf(std::string_view line, const std::string& file, int lineNumber) {
  const text::Utf8Result utf8 = text::decodeUtf8(line);
  if (utf8.badChar) {
    throw ContentError({file, lineNumber, -1, -1, static_cast<int>(*utf8.badChar)},
                       "malformed UTF-8");
  }
  for (std::size_t i = 0; i < utf8.chars.size(); ++i) {
    const char32_t c = utf8.chars[i];
    if (c != U'\t' && !text::cp437FromUnicode(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      throw ContentError({file, lineNumber, -1, -1, static_cast<int>(i)},
                         std::string("character ") + code + " has no code page 437 code");
    }
  }
  return {utf8.chars.begin(), utf8.chars.end()};
}

std::string utf8Of(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string frameTop(const std::u32string& masthead, const std::u32string& title) {
  const std::u32string left = U"\u2554\u2550[ " + masthead + U" ]";
  const std::u32string right = U"[ " + title + U" ]\u2550\u2557";
  return left + repeat(U'\u2550', kScreenColumns - width(left) - width(right)) + right;
}

std::u32string frameBottom(int page, int pages) {
  const std::u32string left = U"\u255A\u2550[ \u25C4 \u25BA pages \u00B7 Esc menu ]";
  const std::u32string counter = U"[ " + number(page + 1) + U"/" + number(pages) + U" ]";
  const std::u32string right =
      page + 1 == pages ? U"[ \u25A0 end \u25A0 ]\u2550\u255D" : U"[ more \u25BA ]\u2550\u255D";
  const std::u32string before = left + repeat(U'\u2550', 17) + counter;
  return before + repeat(U'\u2550', kScreenColumns - width(before) - width(right)) + right;
}

std::string layoutArticle(std::string_view text, const std::string& file,
                          const std::u32string& masthead, const std::u32string& title) {
  const std::vector<std::vector<Row>> pages = paginate(readBlocks(text, file));
  const int count = static_cast<int>(pages.size());
  if (count > kArticlePages) {
    const std::vector<Row>& first = pages[kArticlePages];
    throw ContentError({file, first.empty() ? -1 : first.front().line, -1, -1, -1},
                       "the article runs to " + std::to_string(count) +
                           " pages; the reader shows at most " + std::to_string(kArticlePages) +
                           " (page 11 starts here)");
  }
  const std::string top = utf8Of(frameTop(masthead, title)) + "\n";
  std::string out;
  for (int page = 0; page < count; ++page) {
    out += top;
    const std::vector<Row>& rows = pages[static_cast<std::size_t>(page)];
    for (int row = 0; row < kTextRows; ++row) {
      std::u32string cells = row < static_cast<int>(rows.size())
                                 ? rows[static_cast<std::size_t>(row)].text
                                 : std::u32string();
      cells.resize(kTextColumns, U' ');
      out += utf8Of(U"\u2551 " + cells + U" \u2551") + "\n";
    }
    out += utf8Of(frameBottom(page, count)) + "\n";
  }
  return out;
}

std::vector<uint8_t> farewellFromText(std::string_view text, const std::string& file) {
  std::vector<uint8_t> screen(static_cast<std::size_t>(kFarewellRows * kScreenColumns * 2));
  for (std::size_t cell = 0; cell < screen.size(); cell += 2) {
    screen[cell] = 0x20;
    screen[cell + 1] = kFarewellColour;
  }
  const std::vector<std::string_view> lines = splitLines(text);
  bool colours = false;
  int row = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    if (!colours && trim(lines[n]) == "[colours]") {
      colours = true;
      row = 0;
      continue;
    }
    if (row == kFarewellRows) {
      throw ContentError({file, line, -1, -1, -1}, std::string(colours ? "colour" : "text") +
                                                       " rows past the screen's " +
                                                       std::to_string(kFarewellRows));
    }
    const std::u32string chars = charactersOf(lines[n], file, line);
    if (width(chars) > kScreenColumns) {
      throw ContentError({file, line, -1, -1, kScreenColumns}, "line longer than 80 characters");
    }
    for (int col = 0; col < width(chars); ++col) {
      const char32_t c = chars[static_cast<std::size_t>(col)];
      uint8_t* cell = &screen[static_cast<std::size_t>((row * kScreenColumns + col) * 2)];
      if (!colours) {
        if (c == U'\t') {
          throw ContentError({file, line, -1, -1, col}, "a tab: the screen takes blanks");
        }
        cell[0] = *text::cp437FromUnicode(c);
      } else if (c >= U'0' && c <= U'9') {
        cell[1] = static_cast<uint8_t>(c - U'0');
      } else if ((c | 0x20) >= U'a' && (c | 0x20) <= U'f') {
        cell[1] = static_cast<uint8_t>((c | 0x20) - U'a' + 10);
      } else if (c != U' ' && c != U'.') {
        throw ContentError({file, line, -1, -1, col},
                           "a colour is a hexadecimal digit, 0 to F (a blank or '.' keeps light "
                           "grey)");
      }
    }
    ++row;
  }
  return screen;
}

std::vector<uint8_t> defaultFarewell(const std::u32string& title) {
  auto centred = [](const std::u32string& s) {
    return repeat(U' ', (kScreenColumns - width(s)) / 2) + s;
  };
  const std::string text =
      "\n\n\n\n" + utf8Of(centred(title)) + "\n\n" + utf8Of(centred(U"thanks for reading")) +
      "\n\n\n\n\n\n\n[colours]\n\n\n\n\n" + utf8Of(centred(repeat(U'F', width(title)))) + "\n";
  return farewellFromText(text, "the farewell screen");
}

}  // namespace tarv::issue
