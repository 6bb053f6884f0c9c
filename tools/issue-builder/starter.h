// The starter issue `tarvendel-issue new` writes: a small, complete issue with texts of its
// own (content/template) and issue 4's font, palettes and pictures, kept in the tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarv::issue {

struct StarterFile {
  std::string_view path;  // inside the new issue's folder
  std::span<const unsigned char> bytes;
};
std::span<const StarterFile> starterFiles();

// Writes the starter issue into `dir`, which must not exist or be an empty folder; refused
// (std::runtime_error) otherwise, before anything is written.
void writeStarterIssue(const std::filesystem::path& dir);

}  // namespace tarv::issue
