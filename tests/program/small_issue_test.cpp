// The reader showing an issue of its own: three items on one menu page, built from the
// builder's fixture and loaded through the issue file's loader, as `tarvendel --issue` does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "resources/issue_file.h"
#include "tests/support/reader_rig.h"
#include "tests/tools/issue-builder/fixture_issue.h"
#include "tools/issue-builder/issue.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;  // frames from the answer to the first menu page
constexpr uint32_t kCounterPage = 36474, kCounterPages = 36476;

IssueFile threeItemIssue() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarv-small-issue-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  writeFixtureIssue(dir, 3);
  // Issue #4's font, whose glyphs tell the pages' characters and the counter's digits apart.
  std::filesystem::copy_file(std::filesystem::path(TARV_ISSUE4_DIR) / "font.txt", dir / "font.txt",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<uint8_t> bytes = issue::serializeIssue(issue::buildIssue(dir));
  std::filesystem::remove_all(dir);
  return IssueFile::load(std::move(bytes), "three.issue");
}

TEST(SmallIssue, UpAndDownWrapOverItsThreeItemsOnItsOneMenuPage) {
  const IssueFile issue = threeItemIssue();
  ReaderRig rig(RigSetup{.gusCard = true, .issue = &issue.assets()});
  const ReaderState& s = rig.program().state;
  // The item highlighted on the one menu page, its counter at 1 of 1.
  auto menuShows = [&](int item) {
    EXPECT_EQ(s.readerMode, ReaderMode::Menu);
    EXPECT_EQ(s.currentItem, item);
    EXPECT_EQ(s.menuPage, 0);
    EXPECT_TRUE(rig.pageShown(rig.menuPage(0), item));
    EXPECT_EQ(rig.counterDigit(kCounterPage), '1');
    EXPECT_EQ(rig.counterDigit(kCounterPages), '1');
  };
  auto articleShows = [&](int item) {
    EXPECT_EQ(s.readerMode, ReaderMode::Article);
    EXPECT_EQ(s.currentItem, item);
    EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(rig.article(item), 0)));
    EXPECT_EQ(rig.counterDigit(kCounterPages), '1' + item % 3);  // fixture: 1 + i mod 3 pages
  };
  rig.type("y").wait(kSettle).check([&] { menuShows(0); });
  rig.keys("up").check([&] { menuShows(2); });    // from the first to the last
  rig.keys("down").check([&] { menuShows(0); });  // and back
  rig.keys("down:down").check([&] { menuShows(2); });
  rig.keys("right").check([&] { menuShows(0); });  // one page: its first item
  rig.keys("down:left").check([&] { menuShows(0); });
  rig.keys("enter").check([&] { articleShows(0); });
  rig.keys("up").check([&] { articleShows(2); });  // article mode wraps the same way
  rig.keys("down").check([&] { articleShows(0); });
  rig.keys("down:esc").check([&] { menuShows(1); });
  rig.key("esc");
  EXPECT_EQ(rig.run().why, pc::RunEnded::Why::Exit);
}

}  // namespace
}  // namespace tarv::testing
