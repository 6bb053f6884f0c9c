// What a host sees of the reader (its view) and its walks to a screen by the reader's keys,
// on the reader itself.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/common/reader_walk.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

using host::ReaderGoal;
using host::ReaderView;
using Kind = ReaderView::Kind;

constexpr int kSettle = 400;  // frames from the answer to the first menu page
constexpr int kHandler = 70;  // frames any one key's handler takes at most

ReaderView viewOf(ReaderRig& rig) { return host::readerView(rig.program(), rig.machine()); }

TEST(ReaderView, FollowsThePromptTheStartTheReaderAndTheEnd) {
  struct Case {
    const char* answers;
    bool gusCard;
    std::vector<Kind> kinds;
  };
  for (const Case& c : {Case{"y", true, {Kind::Prompt, Kind::Opening, Kind::Menu, Kind::Farewell}},
                        Case{"n6",
                             false,
                             {Kind::Prompt, Kind::KitSetup, Kind::Opening, Kind::Menu,
                              Kind::Article, Kind::Menu, Kind::Farewell}}}) {
    SCOPED_TRACE(c.answers);
    ReaderRig rig(RigSetup{.gusCard = c.gusCard});
    std::vector<Kind> kinds;
    bool readyWhileHandling = false;
    rig.watch([&] {
      const ReaderView view = viewOf(rig);
      if (view.kind != Kind::Starting && (kinds.empty() || kinds.back() != view.kind)) {
        kinds.push_back(view.kind);
      }
      if (view.ready && rig.program().handlingKey) readyWhileHandling = true;
    });
    rig.type(c.answers).wait(kSettle).check([&] {
      const ReaderView view = viewOf(rig);
      EXPECT_TRUE(view.ready);
      EXPECT_EQ(view.menuPage, 0);
      EXPECT_EQ(view.item, 0);
    });
    if (std::string(c.answers) == "n6") {
      // An article's view: the item, its page and pages; not ready while its page is drawn.
      rig.key("down").wait(kHandler).key("enter").wait(5).check(
          [&] { EXPECT_FALSE(viewOf(rig).ready); });
      rig.wait(2 * kHandler).check([&] {
        EXPECT_EQ(viewOf(rig), (ReaderView{Kind::Article, 0, 1, 0, 2, true}));
      });
      rig.key("right").wait(kHandler).check([&] { EXPECT_EQ(viewOf(rig).page, 1); });
      rig.key("esc").wait(kHandler);
    }
    rig.key("esc").run();
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_FALSE(readyWhileHandling);
  }
}

TEST(ReaderWalk, ReachesEachScreenByTheReadersKeysWithNoneLost) {
  // Each leg from where the one before ended, with the keys its walk should take: a key lost
  // while a page is drawn would take one more, a key pressed while a handler runs one less.
  struct Leg {
    ReaderGoal goal;
    int keys;
    const char* what;
  };
  const Leg legs[] = {
      {{ReaderGoal::Kind::Article, 0, 3, 2},
       6,
       "an article's third page: Down x3, Enter, Right x2"},
      {{ReaderGoal::Kind::Article, 0, 4, 0}, 1, "the article after: Down"},
      {{ReaderGoal::Kind::Article, 0, 3, 6}, 7, "the one before, its last page: Up, Right x6"},
      {{ReaderGoal::Kind::Article, 0, 20, 0}, 10, "one on the other menu page: Esc, Right, ..."},
      {{ReaderGoal::Kind::Menu, 0, 0, 0}, 2, "the first menu page: Esc, Right"},
      {{ReaderGoal::Kind::Article, 0, 12, 1}, 14, "its last item: Down x12, Enter, Right"},
      {{ReaderGoal::Kind::Article, 0, 25, 0}, 15, "the last article: Esc, Right, Down x12, Enter"},
      {{ReaderGoal::Kind::Article, 0, 0, 0}, 1, "the first, by Down, which wraps"},
      {{ReaderGoal::Kind::Menu, 1, 0, 0}, 2, "the second menu page: Esc, Right"},
  };
  ReaderRig rig(RigSetup{.gusCard = true});
  host::ReaderWalk walk{rig.assets()};
  size_t leg = 0;
  int keys = 0;
  bool handling = false;
  bool lastChecked = false;
  rig.type("y").wait(kSettle).check([&] { walk.start(legs[0].goal); });
  rig.watch([&] {
    if (leg == std::size(legs)) return;
    // A key taken is a handler begun (each runs for a frame at least).
    if (rig.program().handlingKey && !handling) ++keys;
    handling = rig.program().handlingKey;
    walk.onFrame(rig.machine(), viewOf(rig));
    if (walk.walking()) return;
    const Leg& l = legs[leg];
    SCOPED_TRACE(l.what);
    const ReaderView view = viewOf(rig);
    EXPECT_TRUE(host::reached(view, l.goal));
    EXPECT_EQ(keys, l.keys);
    if (l.goal.kind == ReaderGoal::Kind::Article) {
      EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(rig.article(l.goal.item), l.goal.page)));
    } else {
      EXPECT_TRUE(rig.pageShown(rig.menuPage(l.goal.menuPage), view.item));
    }
    keys = 0;
    if (++leg < std::size(legs)) walk.start(legs[leg].goal);
    lastChecked = leg == std::size(legs);
  });
  rig.wait(4000).run(0);
  EXPECT_TRUE(lastChecked) << "the walk got to leg " << leg;
}

// The keys follow the issue's counts: Up and Down wrap over its items, and a menu page or an
// article it does not have is reached by no key.
TEST(ReaderWalk, TakesItsKeysFromTheIssuesCounts) {
  IssueAssets three = issueAssets();
  three.itemCount = 3;
  three.menuPageCount = 1;
  three.menuPageEnds = {3, 3};
  constexpr pc::KeyCode kUp{0x48, true}, kDown{0x50, true}, kEnter{0x1C, false};
  using Goal = ReaderGoal;
  struct Case {
    const IssueAssets* issue;
    ReaderView view;
    Goal goal;
    std::optional<pc::KeyCode> key;
    const char* what;
  };
  const ReaderView article0{Kind::Article, 0, 0, 0, 2, true};
  const ReaderView menu0{Kind::Menu, 0, 0, 0, 0, true};
  const Case cases[] = {
      {&three, article0, {Goal::Kind::Article, 0, 2, 0}, kUp, "the last of three, by Up"},
      {&three, article0, {Goal::Kind::Article, 0, 1, 0}, kDown, "the next, by Down"},
      {&issueAssets(), article0, {Goal::Kind::Article, 0, 25, 0}, kUp, "the last of 26, by Up"},
      {&three, article0, {Goal::Kind::Article, 0, 3, 0}, std::nullopt, "an item it has not"},
      {&three, menu0, {Goal::Kind::Menu, 1, 0, 0}, std::nullopt, "a menu page it has not"},
      {&three, menu0, {Goal::Kind::Article, 0, 2, 0}, kDown, "an item on its one page"},
      {&three, {Kind::Menu, 0, 2, 0, 0, true}, {Goal::Kind::Article, 0, 2, 0}, kEnter, "there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::nextKey(*c.issue, c.view, c.goal), c.key);
  }
  EXPECT_EQ(host::itemAtRow(three, 0, three.itemScreenOffsets[2] / 1280 - 6), 2);
  EXPECT_EQ(host::itemAtRow(three, 0, three.itemScreenOffsets[3] / 1280 - 6), -1);
  EXPECT_EQ(host::articlePages(three, 3), 0);
}

}  // namespace
}  // namespace tarv::testing
