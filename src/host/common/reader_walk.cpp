#include "host/common/reader_walk.h"

#include "platform/keyboard.h"
#include "shell/tarvendel.h"

namespace host {

namespace {
// The reader's keys as the separate cursor block and the main block send them.
constexpr pc::KeyCode kUp{0x48, true};
constexpr pc::KeyCode kDown{0x50, true};
constexpr pc::KeyCode kLeft{0x4B, true};
constexpr pc::KeyCode kRight{0x4D, true};
constexpr pc::KeyCode kEnter{0x1C, false};
constexpr pc::KeyCode kEsc{0x01, false};

// The text area starts at line 96; a row is 16 lines of 80 bytes.
constexpr int kTextAreaOffset = 96 * 80;
constexpr int kRowBytes = 16 * 80;

// Steps from `from` to `to` by Up or Down in article mode, which wrap from the last of the
// issue's `count` articles to the first: positive for Down.
int articleSteps(int from, int to, int count) {
  int steps = (to - from + count) % count;
  if (steps > count / 2) steps -= count;
  return steps;
}
}  // namespace

ReaderView readerView(const tarv::Tarvendel& program, pc::Machine& machine) {
  using Stage = tarv::Tarvendel::Stage;
  using Kind = ReaderView::Kind;
  ReaderView view;
  switch (program.stage) {
    case Stage::Starting:
      view.kind = Kind::Starting;
      break;
    case Stage::Prompt:
      view.kind = Kind::Prompt;
      break;
    case Stage::KitSetup:
      view.kind = Kind::KitSetup;
      break;
    case Stage::Opening:
      view.kind = Kind::Opening;
      break;
    case Stage::Reading:
      view.kind = program.state.readerMode == tarv::ReaderMode::Menu ? Kind::Menu : Kind::Article;
      break;
    case Stage::Ending:
      view.kind = Kind::Farewell;
      break;
  }
  if (view.kind == Kind::Menu || view.kind == Kind::Article) {
    view.item = program.state.currentItem;
    view.menuPage = program.state.menuPage;
    if (view.kind == Kind::Article) {
      view.page = program.state.articlePage;
      view.pages = program.state.lastPage + 1;
    }
    view.ready = !program.handlingKey && program.keyLatch == 0 && machine.keyboard().idle();
  }
  return view;
}

int menuPageOf(const tarv::IssueAssets& issue, int item) {
  return issue.menuPageCount > 1 && item >= issue.menuPageEnds[0] ? 1 : 0;
}

int articlePages(const tarv::IssueAssets& issue, int item) {
  if (item < 0 || item >= issue.itemCount) return 0;
  return issue.articleLastPage[size_t(item)] + 1;
}

int itemAtRow(const tarv::IssueAssets& issue, int menuPage, int row) {
  for (int item = 0; item < issue.itemCount; ++item) {
    const int offset = issue.itemScreenOffsets[size_t(item)] - kTextAreaOffset;
    if (menuPageOf(issue, item) == menuPage && offset >= 0 && offset / kRowBytes == row) {
      return item;
    }
  }
  return -1;
}

bool reached(const ReaderView& view, const ReaderGoal& goal) {
  if (goal.kind == ReaderGoal::Kind::Menu) {
    return view.kind == ReaderView::Kind::Menu && view.menuPage == goal.menuPage;
  }
  return view.kind == ReaderView::Kind::Article && view.item == goal.item && view.page == goal.page;
}

std::optional<pc::KeyCode> nextKey(const tarv::IssueAssets& issue, const ReaderView& view,
                                   const ReaderGoal& goal) {
  using Kind = ReaderView::Kind;
  if (reached(view, goal)) return std::nullopt;
  // No keys lead to an article or a menu page the issue does not have.
  if (goal.kind == ReaderGoal::Kind::Article && goal.page >= articlePages(issue, goal.item)) {
    return std::nullopt;
  }
  if (goal.kind == ReaderGoal::Kind::Menu &&
      (goal.menuPage < 0 || goal.menuPage >= issue.menuPageCount)) {
    return std::nullopt;
  }
  if (view.kind == Kind::Article) {
    if (goal.kind == ReaderGoal::Kind::Article && view.item == goal.item) {
      return view.page < goal.page ? kRight : kLeft;
    }
    if (goal.kind == ReaderGoal::Kind::Article) {
      const int steps = articleSteps(view.item, goal.item, issue.itemCount);
      if (steps == 1) return kDown;
      if (steps == -1) return kUp;
    }
    return kEsc;
  }
  if (view.kind != Kind::Menu) return std::nullopt;
  const int wantedPage =
      goal.kind == ReaderGoal::Kind::Menu ? goal.menuPage : menuPageOf(issue, goal.item);
  // Left and Right both take the menu to its other page.
  if (view.menuPage != wantedPage) return kRight;
  if (goal.kind == ReaderGoal::Kind::Menu) return std::nullopt;
  if (view.item != goal.item) return view.item < goal.item ? kDown : kUp;
  return kEnter;
}

void ReaderWalk::onFrame(pc::Machine& machine, const ReaderView& view) {
  if (held_) {
    if (++heldFrames_ >= kHoldFrames) {
      machine.keyboard().release(*held_);
      held_.reset();
    }
    return;
  }
  if (!goal_ || !view.ready) return;
  const std::optional<pc::KeyCode> key = nextKey(*issue_, view, *goal_);
  if (!key) {
    // There, or nowhere the keys lead (the program has ended, say).
    goal_.reset();
    return;
  }
  machine.keyboard().press(*key);
  held_ = key;
  heldFrames_ = 0;
}

}  // namespace host
