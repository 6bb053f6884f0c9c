// The contents list of an issue (contents.txt): its settings, then its articles in order with
// their sections, titles and text files; and the menu pages and item lines made from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarv::issue {

constexpr int kMostItems = 26;
constexpr int kSectionLength = 15;  // left of the menu's line, right-aligned

struct ContentsEntry {
  std::u32string section;  // may be empty
  std::u32string title;    // the menu label and the pages' heading, at most 55 characters
  std::string file;        // relative to the issue's folder, inside it
  bool drawn = false;      // the file holds hand-drawn pages, not text to lay out
  int line = 0;            // in contents.txt, from 1
};

struct Contents {
  // The settings lines (key = value) with every other line blanked, so that the settings
  // reader counts the lines of contents.txt.
  std::string settings;
  std::vector<ContentsEntry> articles;  // 1 to 26
};

// Comments (#) and blank lines anywhere; settings, then "[section]" lines and articles
// "Title | file" (or "Title | file | drawn"). Faults are refused with `file` and the line.
Contents readContents(std::string_view text, const std::string& file);

// A relative path inside the issue's folder, as written in `file` at `line`; an absolute
// path or one that climbs out of the folder is refused.
std::string pathInIssue(std::string_view path, const std::string& file, int line);

// The menu pages (one for 13 articles or fewer, else two with 13 on the first), in the form
// a hand-drawn menu page has, and the item lines (items.txt's form) that match them.
struct Menus {
  std::vector<std::string> pages;
  std::string items;
};
Menus makeMenus(const std::vector<ContentsEntry>& articles, const std::u32string& masthead);

// The issue's name as each page's frame and the menu's top line show it: its title in capitals.
std::u32string mastheadOf(const std::u32string& title);

}  // namespace tarv::issue
