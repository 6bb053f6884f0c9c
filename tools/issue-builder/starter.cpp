#include "tools/issue-builder/starter.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "host/common/output_file.h"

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
}

}  // namespace tarv::issue
