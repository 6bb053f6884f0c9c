#include "host/common/data_folder.h"

namespace host {

namespace fs = std::filesystem;

fs::path installedDataFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // TARV_DATA_FROM_BIN is the data folder relative to the executables' folder, as the
  // install lays them out ("../share/tarvendel").
  return (executable.parent_path() / TARV_DATA_FROM_BIN).lexically_normal();
}

namespace {
bool holds(const fs::path& folder, const std::string& file) {
  std::error_code error;
  return !folder.empty() && fs::is_regular_file(folder / file, error);
}
}  // namespace

ReaderDirectory chooseReaderDirectory(const std::optional<std::string>& given,
                                      const fs::path& current, const fs::path& installed,
                                      const std::string& firstTune) {
  ReaderDirectory choice;
  if (given) {
    choice.directory = *given;
    choice.lookedIn = {*given};
    choice.found = holds(*given, firstTune);
    return choice;
  }
  // For the current directory the machine keeps ".", as it always had; the folders are
  // named in full where they are told.
  choice.lookedIn = {current};
  if (holds(current, firstTune)) {
    choice.found = true;
    return choice;
  }
  if (installed.empty()) return choice;
  choice.lookedIn.push_back(installed);
  if (holds(installed, firstTune)) {
    choice.directory = installed.string();
    choice.found = true;
  }
  return choice;
}

std::string readerDirectory(const std::optional<std::string>& given, const std::string& firstTune,
                            std::ostream& messages) {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  const ReaderDirectory choice = chooseReaderDirectory(given, error ? fs::path(".") : current,
                                                       installedDataFolder(), firstTune);
  if (!choice.found) {
    messages << "tarvendel: found no " << firstTune << " in";
    for (size_t i = 0; i < choice.lookedIn.size(); ++i)
      messages << (i == 0 ? " " : " nor in ") << choice.lookedIn[i].string();
    messages << '\n';
  }
  return choice.directory;
}

}  // namespace host
