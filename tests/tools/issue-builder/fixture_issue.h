// A small, complete and valid issue written into a directory, for the builder's tests: every
// source in its agreed format, with pictures in their right sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarv::testing {

// Colour numbers for each pixel, rows from the top.
struct Picture {
  int width;
  int height;
  std::function<uint8_t(int x, int y)> colour;
};

void writeText(const std::filesystem::path& file, const std::string& text);
// An indexed PNG with a 16-colour palette; `rgb` writes a true-colour PNG instead.
void writePng(const std::filesystem::path& file, const Picture& picture, bool rgb = false);

// Menu rows of item i at row 3 + (i mod 13) with label "Item i"; article i has
// 1 + i mod 3 pages whose rows say where they are. `items` items (1 to 26), the second menu
// page only for more than 13.
void writeFixtureIssue(const std::filesystem::path& dir, int items = 26);

// A fixture line for the texts, padded or not.
std::string fixtureMenu(int page, int items = 26);
std::string fixtureArticle(int item, int pages);

}  // namespace tarv::testing
