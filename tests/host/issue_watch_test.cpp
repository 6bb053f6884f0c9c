// Following an issue's folder (--watch): the folder watch sees the changes an editor's save
// makes, anywhere under the folder, and only those; the watched issue builds again at each,
// takes a good build, and keeps the last good one through a refusal, which it reports in the
// editors' form. No test waits on the clock: each change is made before the wait for it,
// which the watch, armed from its start, cannot miss.
#include "host/common/issue_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/common/folder_watch.h"
#include "tests/support/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class IssueWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarv-watch-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(IssueWatchTest, SeesEachKindOfSaveAnywhereInTheFolder) {
  fs::create_directories(dir_ / "articles");
  write(dir_ / "articles/00.txt", "one\n");
  write(dir_ / "items.txt", "one\n");
  FolderWatch watch(dir_);
  ASSERT_EQ(watch.error(), "");
  EXPECT_FALSE(watch.changed(0)) << "nothing changed yet";
  struct Case {
    const char* name;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"written in place in a folder inside", [&] { write(dir_ / "articles/00.txt", "two\n"); }},
      {"written elsewhere and renamed over",
       [&] {
         const fs::path elsewhere = dir_.string() + "-items.txt";
         write(elsewhere, "three\n");
         fs::rename(elsewhere, dir_ / "items.txt");
       }},
      {"deleted", [&] { fs::remove(dir_ / "items.txt"); }},
      {"a folder made", [&] { fs::create_directories(dir_ / "pictures"); }},
      {"written in the folder made since", [&] { write(dir_ / "pictures/title.png", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.save();
    EXPECT_TRUE(watch.changed(-1));
    // A save counts once, however many changes it made.
    EXPECT_FALSE(watch.changed(0));
  }
  // A file made and not yet written is no save.
  std::ofstream open(dir_ / "new.txt");
  EXPECT_FALSE(watch.changed(0));
}

TEST_F(IssueWatchTest, BuildsAgainAtASaveAndKeepsTheLastGoodBuildThroughARefusal) {
  fs::copy(TARV_ISSUE4_DIR, dir_, fs::copy_options::recursive);
  // The folder as the user gave it, with a slash at its end.
  const std::string given = dir_.string() + "/";
  std::ostringstream errors;
  FolderIssue issue(
      given, [](const tarv::IssueAssets&) { return Program{}; },
      [](const tarv::IssueFile&) { return pc::MachineConfig{}; }, errors);
  ASSERT_EQ(issue.error(), "");
  const tarv::IssueAssets* first = &issue.issue().assets();
  const std::string article = tarv::testing::readFile(dir_ / "articles/05.txt");

  // A line one character too long: refused, on the stream and in the notice, with the
  // file as given and its line and column; the issue stays as it was.
  std::string bad = article;
  bad.insert(bad.find('\n'), "x");
  write(dir_ / "articles/05.txt", bad);
  EXPECT_FALSE(issue.poll(-1));
  EXPECT_EQ(errors.str(),
            given + "articles/05.txt:1:81: page 1, row 1: line longer than 80 characters\n");
  ASSERT_FALSE(issue.notice().empty());
  EXPECT_NE(issue.notice()[2].find("articles/05.txt:1:81:"), std::string::npos);
  EXPECT_EQ(&issue.issue().assets(), first);

  // The same text with a word changed: a new issue, the notice gone.
  std::string edited = article;
  const std::size_t word = edited.find("whispers");
  ASSERT_NE(word, std::string::npos);
  edited.replace(word, 8, "murmurs ");
  write(dir_ / "articles/05.txt", edited);
  EXPECT_TRUE(issue.poll(-1));
  EXPECT_TRUE(issue.notice().empty());
  EXPECT_NE(&issue.issue().assets(), first);

  // A save that changes nothing the issue holds (an editor's own file) builds the same issue:
  // nothing to start again.
  const tarv::IssueAssets* second = &issue.issue().assets();
  write(dir_ / ".05.txt.swp", "editor's");
  EXPECT_FALSE(issue.poll(-1));
  EXPECT_EQ(&issue.issue().assets(), second);
}

TEST(RefusalOverlay, WrapsTheMessageAtBlanksWithinTheOverlaysWidth) {
  const std::string refusal = "my/articles/05.txt:1:81: page 1, row 1: " + std::string(70, 'w') +
                              " " + std::string(100, 'v');
  const std::vector<std::string> lines = refusalOverlay(refusal);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "my/articles/05.txt:1:81: page 1, row 1:");
  EXPECT_EQ(lines[3], std::string(70, 'w'));
  EXPECT_EQ(lines[4], std::string(80, 'v'));
  EXPECT_EQ(lines[5], std::string(20, 'v'));
}

}  // namespace
}  // namespace host
