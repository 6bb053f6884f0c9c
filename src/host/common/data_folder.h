// Where the reader runs: the DOS current directory it reads its tunes from. An installed
// reader finds its tunes beside its executable (bin/../share/tarvendel), wherever the whole
// installation was put, so it can be started from any folder.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// The installed tunes' folder, found from the running executable's own place; empty when
// the system does not say where that is.
std::filesystem::path installedDataFolder();

struct ReaderDirectory {
  std::string directory = ".";                  // the machine's current directory
  std::vector<std::filesystem::path> lookedIn;  // every folder looked at, in order
  bool found = false;                           // whether the chosen one holds the tune
};

// In order: the folder given (--dir); the process's current directory when it holds the
// first tune; otherwise the installed tunes' folder when it does. Where none holds it the
// reader runs in the process's current directory, and finds no tune there as it would.
ReaderDirectory chooseReaderDirectory(const std::optional<std::string>& given,
                                      const std::filesystem::path& current,
                                      const std::filesystem::path& installed,
                                      const std::string& firstTune);

// The choice for this process (its current directory, the installed folder); a choice that
// found no tune is told on `messages`, naming the folders looked in, before the program
// itself says so.
std::string readerDirectory(const std::optional<std::string>& given, const std::string& firstTune,
                            std::ostream& messages);

}  // namespace host
