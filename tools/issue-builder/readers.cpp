#include "tools/issue-builder/readers.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "text/cp437.h"
#include "text/lines.h"
#include "tools/font/font_text.h"

namespace tarv::issue {
namespace {

using text::splitLines;
using text::trim;

std::string describeChar(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A line of text in code page 437; `where` gets the column of a fault, counted from
// `firstColumn`, the column in its line where the text starts.
std::vector<uint8_t> toCp437(std::string_view line, Where where, int firstColumn = 0) {
  const text::Utf8Result utf8 = text::decodeUtf8(line);
  if (utf8.badChar) {
    where.column = firstColumn + static_cast<int>(*utf8.badChar);
    throw ContentError(where, "malformed UTF-8");
  }
  std::vector<uint8_t> codes;
  codes.reserve(utf8.chars.size());
  for (char32_t c : utf8.chars) {
    const std::optional<uint8_t> code = text::cp437FromUnicode(c);
    if (!code) {
      where.column = firstColumn + static_cast<int>(codes.size());
      throw ContentError(where, "character " + describeChar(c) + " has no code page 437 code");
    }
    codes.push_back(*code);
  }
  return codes;
}

int parseNumber(std::string_view token, const Where& where) {
  int value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) {
    throw ContentError(where, "'" + std::string(token) + "' is not a number");
  }
  return value;
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Where `part` (a view into `line`) starts in it: a column, for lines whose text before the
// part is ASCII, as the fields before a label or a value are.
int columnOf(std::string_view part, std::string_view line) {
  return static_cast<int>(part.data() - line.data());
}

std::string_view withoutComment(std::string_view line) {
  const std::size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

uint8_t colourComponent(std::string_view token, const Where& where) {
  const int value = parseNumber(token, where);
  if (value < 0 || value > 63) {
    throw ContentError(where, "value " + std::to_string(value) + " is outside 0 to 63");
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

std::vector<TextPage> readTextPages(std::string_view text, const std::string& file, int minPages,
                                    int maxPages) {
  const std::vector<std::string_view> lines = splitLines(text);
  const int count = static_cast<int>(lines.size());
  if (count > maxPages * kPageRows) {
    throw ContentError({file, maxPages * kPageRows + 1, maxPages, 0, -1},
                       "more than " + std::to_string(maxPages) + " page" +
                           (maxPages == 1 ? "" : "s") + " of 20 rows");
  }
  if (count == 0) throw ContentError({file}, "no pages");
  if (count % kPageRows != 0 || count < minPages * kPageRows) {
    const int page = count / kPageRows;
    throw ContentError({file, count, page, -1, -1},
                       "page has " + std::to_string(count % kPageRows) + " rows, not 20");
  }
  std::vector<TextPage> pages(static_cast<std::size_t>(count / kPageRows));
  for (int n = 0; n < count; ++n) {
    const Where where{file, n + 1, n / kPageRows, n % kPageRows, -1};
    const std::vector<uint8_t> codes = toCp437(lines[static_cast<std::size_t>(n)], where);
    if (codes.size() > kPageColumns) {
      Where at = where;
      at.column = kPageColumns;
      throw ContentError(at, "line longer than 80 characters");
    }
    TextPage& page = pages[static_cast<std::size_t>(n / kPageRows)];
    uint8_t* row = page.data() + (n % kPageRows) * kPageColumns;
    std::fill(row, row + kPageColumns, uint8_t{0x20});
    std::copy(codes.begin(), codes.end(), row);
  }
  return pages;
}

std::vector<ItemLine> readItems(std::string_view text, const std::string& file) {
  std::vector<ItemLine> items;
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Where where{file, static_cast<int>(n + 1), -1, -1, -1};
    const std::string_view line = lines[n];
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos)
      throw ContentError(where, "expected 'ITEM PAGE ROW | LABEL'");
    const std::vector<std::string_view> fields = tokens(line.substr(0, bar));
    if (fields.size() != 3) throw ContentError(where, "expected 'ITEM PAGE ROW | LABEL'");
    ItemLine item{parseNumber(fields[0], where),
                  parseNumber(fields[1], where),
                  parseNumber(fields[2], where),
                  {},
                  where.line};
    std::string_view label = line.substr(bar + 1);
    if (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    item.labelColumn = columnOf(label, line);
    item.label = toCp437(label, where, item.labelColumn);
    items.push_back(std::move(item));
  }
  return items;
}

Font readFont(std::string_view text, const std::string& file) {
  try {
    return font::readFontText(text);
  } catch (const font::FontError& e) {
    throw ContentError({file, e.line, -1, e.row, e.column}, e.what());
  }
}

std::vector<uint8_t> readColourRows(std::string_view text, const std::string& file, int rows,
                                    int perRow) {
  std::vector<uint8_t> values;
  int row = 0;
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::vector<std::string_view> fields = tokens(withoutComment(lines[n]));
    if (fields.empty()) continue;
    Where where{file, static_cast<int>(n + 1), -1, row, -1};
    if (row >= rows) throw ContentError(where, "more than " + std::to_string(rows) + " rows");
    if (static_cast<int>(fields.size()) != perRow) {
      throw ContentError(where, "expected " + std::to_string(perRow) + " numbers");
    }
    for (int k = 0; k < perRow; ++k) {
      where.column = columnOf(fields[static_cast<std::size_t>(k)], lines[n]);
      values.push_back(colourComponent(fields[static_cast<std::size_t>(k)], where));
    }
    ++row;
  }
  if (row != rows) {
    throw ContentError({file, static_cast<int>(lines.size()), -1, row, -1},
                       "expected " + std::to_string(rows) + " rows");
  }
  return values;
}

std::vector<uint8_t> readNumbers(std::string_view text, const std::string& file, int count) {
  std::vector<uint8_t> values;
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    for (std::string_view token : tokens(withoutComment(lines[n]))) {
      const Where where{file, static_cast<int>(n + 1), -1, -1, columnOf(token, lines[n])};
      if (static_cast<int>(values.size()) == count) {
        throw ContentError(where, "more than " + std::to_string(count) + " numbers");
      }
      values.push_back(colourComponent(token, where));
    }
  }
  if (static_cast<int>(values.size()) != count) {
    throw ContentError({file}, "expected " + std::to_string(count) + " numbers");
  }
  return values;
}

IssueStrings readStrings(std::string_view text, const std::string& file) {
  IssueStrings strings;
  bool haveTitle = false, havePrompt = false;
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Where where{file, static_cast<int>(n + 1), -1, -1, -1};
    const std::string_view line = lines[n];
    if (trim(line).empty() || trim(line).front() == '#') continue;
    const std::size_t eq = line.find("= ");
    if (eq == std::string_view::npos) throw ContentError(where, "expected 'name = value'");
    const std::string_view key = trim(line.substr(0, eq));
    if (key == "farewell") {
      strings.farewell = std::string(trim(line.substr(eq + 2)));
      strings.farewellLine = where.line;
      continue;
    }
    const std::vector<uint8_t> value =
        toCp437(line.substr(eq + 2), where, static_cast<int>(eq + 2));
    if (key == "title") {
      strings.title = value;
      haveTitle = true;
    } else if (key == "prompt") {
      strings.prompt = value;
      havePrompt = true;
    } else if (key == "tunes") {
      strings.tunes.clear();
      const std::string names(line.substr(eq + 2));
      std::size_t at = 0;
      while ((at = names.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = std::min(names.find(' ', at), names.size());
        strings.tunes.push_back(names.substr(at, end - at));
        at = end;
      }
      strings.tunesLine = where.line;
    } else {
      throw ContentError(where, "unknown string '" + std::string(key) + "'");
    }
  }
  if (!haveTitle || !havePrompt) throw ContentError({file}, "needs both 'title' and 'prompt'");
  return strings;
}

}  // namespace tarv::issue
