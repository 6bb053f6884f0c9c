// A refusal of the issue's content, naming where the fault lies: the file, and as far as they
// apply the line of the file (from 1, as editors count) and the page, row and column (from 0,
// as items.txt and the reader count them).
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
      place += (place.empty() ? " " : ", ") + std::string(name) + " " + std::to_string(value);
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
