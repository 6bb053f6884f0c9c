// tarvendel --issue: an issue of its own, from its folder or from the issue file that
// tarvendel-issue build makes of it, read headless with the tunes it brings.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/tools/issue-builder/fixture_issue.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using tarv::testing::readFile;
using tarv::testing::writeText;

struct Result {
  int status;
  std::string errors;
};

// Runs `command` in `dir`, with its standard error kept.
Result run(const fs::path& dir, const std::string& command) {
  const std::string line =
      "cd '" + dir.string() + "' && " + command + " </dev/null 2>errors.txt >/dev/null";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "errors.txt")};
}

class IssueOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / ("tarvendel-issue-" + std::to_string(getpid()));
    fs::remove_all(base_);
    // Three items with Issue #4's font (which tells the characters apart) and one tune of
    // their own, which the reader finds in no folder: its folder holds none.
    tarv::testing::writeFixtureIssue(issue(), 3);
    fs::copy_file(fs::path(TARV_ISSUE4_DIR) / "font.txt", issue() / "font.txt",
                  fs::copy_options::overwrite_existing);
    writeText(issue() / "strings.txt", "title = Small Issue\nprompt = Sound? \ntunes = song.mod\n");
    fs::copy_file(fs::path(TARV_RUN_DIR) / "zarnetix.001", issue() / "song.mod");
    fs::create_directories(reader());
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path issue() const { return base_ / "small"; }
  fs::path reader() const { return base_ / "reader"; }
  fs::path base_;
};

TEST_F(IssueOptionTest, ShowsTheFirstArticleOfAnIssueFromItsFolderOrItsFile) {
  ASSERT_EQ(run(base_, "'" ISSUE_EXE "' build small small.issue").status, 0);
  writeText(reader() / "script.txt",
            "wait 5\ntype y\nwait 900\nkey enter\nsettle\nshot article.png\n");
  for (const fs::path& source : {issue(), base_ / "small.issue"}) {
    SCOPED_TRACE(source.string());
    const Result result = run(reader(), "'" TARVENDEL_EXE
                                        "' --headless --script script.txt "
                                        "--issue '" +
                                            source.string() + "'");
    ASSERT_EQ(result.status, 0) << result.errors;
    tarv::testing::expectGoldenPicture(TARV_GOLDEN_DIR, "small-issue-article-0",
                                       tarv::testing::readPicture(reader() / "article.png"));
    fs::remove(reader() / "article.png");
  }
  // Nothing was written beside the reader but what the script asked for.
  EXPECT_FALSE(fs::exists(reader() / "song.mod"));
}

TEST_F(IssueOptionTest, RefusesAnIssueThatDoesNotBuildOrLoadSayingWhy) {
  struct Case {
    const char* name;
    std::function<std::string()> spoil;  // gives the --issue argument
    int status;
    std::string expected;  // part of the standard error
  };
  // (In this order: the last spoils the folder.)
  const Case cases[] = {
      {"a file cut short",
       [&] {
         EXPECT_EQ(run(base_, "'" ISSUE_EXE "' build small small.issue").status, 0);
         fs::resize_file(base_ / "small.issue", 5000);
         return (base_ / "small.issue").string();
       },
       1, "tarvendel: " + (base_ / "small.issue").string() + ": a record is cut short"},
      {"a folder with an article missing",
       [&] {
         fs::remove(issue() / "articles/01.txt");
         return issue().string();
       },
       1, "tarvendel: " + issue().string() + "/articles/01.txt: is missing"},
      {"no file", [&] { return (base_ / "none").string(); }, 2, "--issue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.spoil();
    const Result result =
        run(reader(), "'" TARVENDEL_EXE "' --headless --script - --issue '" + source + "'");
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.errors.find(c.expected), std::string::npos) << result.errors;
  }
}

}  // namespace
}  // namespace host
