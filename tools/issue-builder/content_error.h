// A refusal of the issue's content, naming where the fault lies: the file, and as far as they
// apply the line of the file, the column in that line, the page and the row. The line is kept
// from 1, the others from 0; the message counts every one of them from 1, as editors count
// lines and columns and the dump and the reader count pages.
//
// The message starts as a compiler's does, so that an editor jumps to the place:
// `FILE:LINE:COLUMN: MESSAGE`, or `FILE:LINE: MESSAGE` and `FILE: MESSAGE` where there is no
// column or no line. A page and a row, which no editor knows, follow the place in words
// ("articles/04.txt:25:81: page 2, row 5: line longer than 80 characters"); in a picture,
// which has no lines, its row and column are words too ("pictures/title.png: row 3,
// column 4: ..."). (The numbers items.txt holds are its fields' values, quoted as written.)
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarv::issue {

struct Where {
  std::string file;
  int line = -1;
  int page = -1;
  int row = -1;
  int column = -1;  // in the line where there is one (characters), else in the page or picture
};

class ContentError : public std::runtime_error {
 public:
  ContentError(const Where& where, const std::string& message)
      : std::runtime_error(describe(where) + message), where_(where), message_(message) {}
  const Where& where() const { return where_; }
  // The message alone, without its place.
  const std::string& message() const { return message_; }

  // The same refusal with the file named inside `folder` as the user gave it, for a message
  // that names the file as it lies from where the user works.
  ContentError inFolder(const std::string& folder) const {
    Where w = where_;
    if (!folder.empty()) w.file = (std::filesystem::path(folder) / w.file).string();
    return ContentError(w, message_);
  }

 private:
  static std::string describe(const Where& w) {
    std::string s = w.file;
    std::string place;
    auto add = [&](const char* name, int value) {
      if (value < 0) return;
      place += (place.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value + 1);
    };
    if (w.line >= 0) {
      s += ":" + std::to_string(w.line);
      if (w.column >= 0) s += ":" + std::to_string(w.column + 1);
    }
    add("page", w.page);
    add("row", w.row);
    if (w.line < 0) add("column", w.column);
    s += ": ";
    return place.empty() ? s : s + place + ": ";
  }
  Where where_;
  std::string message_;
};

}  // namespace tarv::issue
