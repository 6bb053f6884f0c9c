#include "tools/issue-builder/starter.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "host/common/output_file.h"
#include "tools/tunes/tunes.h"

namespace tarv::issue {

void writeStarterIssue(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw std::runtime_error(dir.string() + ": exists and is not a folder");
    }
    if (!fs::is_empty(dir, error) || error) {
      throw std::runtime_error(dir.string() + ": exists and is not empty; name a new folder");
    }
  }
  for (const StarterFile& file : starterFiles()) {
    const fs::path path = dir / fs::path(file.path);
    fs::create_directories(path.parent_path(), error);
    if (error) {
      throw std::runtime_error(path.parent_path().string() + ": " + error.message());
    }
    const std::string problem = host::writeWholeFile(path.string(), std::as_bytes(file.bytes));
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  // The starter plays the fourth issue's three tunes under names of its own, so that it is
  // complete without the reader's installed tunes until the maker brings theirs.
  const std::vector<tunes::Tune> music = tunes::allTunes();
  const char* const names[] = {"theme.mod", "second.mod", "third.mtm"};
  for (std::size_t i = 0; i < music.size() && i < std::size(names); ++i) {
    const std::string problem =
        host::writeWholeFile((dir / names[i]).string(), std::as_bytes(std::span(music[i].bytes)));
    if (!problem.empty()) throw std::runtime_error(problem);
  }
}

}  // namespace tarv::issue
