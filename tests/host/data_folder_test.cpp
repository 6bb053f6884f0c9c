// Where the reader runs (host/common/data_folder.h): the folder given, else the current
// directory when it holds the first tune, else the installed tunes' folder; and which
// folders a choice that found no tune looked in.
#include "host/common/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace host {
namespace {

namespace fs = std::filesystem;

// What each folder holds under the tune's name.
enum class Holds { Nothing, Tune, Folder };

struct Case {
  const char* name;
  bool given;  // --dir names the folder "given"
  Holds givenHolds, currentHolds, installedHolds;
  bool installedKnown;  // whether the executable's place was found
  const char* chosen;   // "given", "current" (the machine's "."), "installed"
  std::vector<const char*> lookedIn;
  bool found;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReaderDirectoryTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarv-data-folder-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"given", "current", "installed"}) fs::create_directories(at(folder));
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path at(const std::string& folder) const { return root_ / folder; }
  void put(const std::string& folder, Holds holds) const {
    if (holds == Holds::Tune) std::ofstream(at(folder) / "zarnetix.000") << "M.K.";
    if (holds == Holds::Folder) fs::create_directory(at(folder) / "zarnetix.000");
  }
  fs::path root_;
};

TEST_P(ReaderDirectoryTest, ChoosesInOrder) {
  const Case& c = GetParam();
  put("given", c.givenHolds);
  put("current", c.currentHolds);
  put("installed", c.installedHolds);
  const auto given = c.given ? std::optional(at("given").string()) : std::nullopt;
  const ReaderDirectory choice = chooseReaderDirectory(
      given, at("current"), c.installedKnown ? at("installed") : fs::path(), "zarnetix.000");

  const std::string chosen = c.chosen;
  EXPECT_EQ(choice.directory, chosen == "current" ? "." : at(chosen).string());
  std::vector<fs::path> lookedIn;
  for (const char* folder : c.lookedIn) lookedIn.push_back(at(folder));
  EXPECT_EQ(choice.lookedIn, lookedIn);
  EXPECT_EQ(choice.found, c.found);
}

constexpr Holds N = Holds::Nothing, T = Holds::Tune, F = Holds::Folder;
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderDirectoryTest,
    ::testing::Values(
        Case{"GivenWins", true, T, T, T, true, "given", {"given"}, true},
        Case{"GivenEvenWithoutTune", true, N, T, T, true, "given", {"given"}, false},
        Case{"CurrentBeforeInstalled", false, N, T, T, true, "current", {"current"}, true},
        Case{"InstalledWhenCurrentHasNone",
             false,
             N,
             N,
             T,
             true,
             "installed",
             {"current", "installed"},
             true},
        Case{"AFolderIsNoTune", false, N, F, T, true, "installed", {"current", "installed"}, true},
        Case{"NoneHolds", false, N, N, N, true, "current", {"current", "installed"}, false},
        Case{"InstalledUnknown", false, N, N, N, false, "current", {"current"}, false}),
    [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// The message names every folder looked in, in order, on one line.
TEST(ReaderDirectoryMessage, NamesTheFoldersLookedIn) {
  const fs::path empty =
      fs::temp_directory_path() / ("tarv-no-tunes-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  std::ostringstream messages;
  EXPECT_EQ(readerDirectory(empty.string(), "zarnetix.000", messages), empty.string());
  EXPECT_EQ(messages.str(), "tarvendel: found no zarnetix.000 in " + empty.string() + "\n");
  std::ofstream(empty / "zarnetix.000") << "M.K.";
  messages.str("");
  readerDirectory(empty.string(), "zarnetix.000", messages);
  EXPECT_EQ(messages.str(), "");
  fs::remove_all(empty);
}

}  // namespace
}  // namespace host
