// A refusal of the issue's content, naming where the fault lies: the file, and as far as they
// apply the line of the file, the page, the row and the column. Kept from 0 here; the message
// counts every one of them from 1, as editors count lines and the dump and the reader count
// pages. (The numbers items.txt holds are its fields' values, quoted as written.)
#pragma once

#include <stdexcept>
#include <string>

namespace tarv::issue {

struct Where {
  std::string file;
  int line = -1;
  int page = -1;
  int row = -1;
  int column = -1;
};

class ContentError : public std::runtime_error {
 public:
  ContentError(const Where& where, const std::string& message)
      : std::runtime_error(describe(where) + message), where_(where) {}
  const Where& where() const { return where_; }

 private:
  static std::string describe(const Where& w) {
    std::string s = w.file + ":";
    if (w.line >= 0) s += " line " + std::to_string(w.line) + ":";
    std::string place;
    auto add = [&](const char* name, int value) {
      if (value < 0) return;
      place += (place.empty() ? " " : ", ") + std::string(name) + " " + std::to_string(value + 1);
    };
    add("page", w.page);
    add("row", w.row);
    add("column", w.column);
    if (!place.empty()) s += place + ":";
    return s + " ";
  }
  Where where_;
};

}  // namespace tarv::issue
