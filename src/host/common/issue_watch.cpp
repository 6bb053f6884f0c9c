#include "host/common/issue_watch.h"

#include <utility>

#include "host/common/overlay.h"
#include "platform/keyboard.h"
#include "tools/issue-builder/issue.h"

namespace host {

namespace {
constexpr pc::KeyCode kY{0x15, false};
constexpr pc::KeyCode kEnter{0x1C, false};
// The prompt flushes the keys typed before it: its answer comes a few frames after it is up,
// as a script answers it. A dialogue's next question is drawn within this many frames of
// the last answer, and a key that came too early is pressed again after as many.
constexpr int kAnswerFrames = 3;
constexpr int kQuestionFrames = 20;
// The way back is given up after this many frames (over three minutes of virtual time):
// something in the new issue stands in its way.
constexpr uint64_t kMostFrames = 12000;

std::optional<ReaderGoal> goalOf(const ReaderView& view) {
  if (view.kind == ReaderView::Kind::Menu) {
    return ReaderGoal{ReaderGoal::Kind::Menu, view.menuPage, 0, 0};
  }
  if (view.kind == ReaderView::Kind::Article) {
    return ReaderGoal{ReaderGoal::Kind::Article, 0, view.item, view.page};
  }
  return std::nullopt;
}
}  // namespace

IssueWatch::IssueWatch(const std::filesystem::path& dir, Builder build, std::ostream& errors)
    : folder_(dir), build_(std::move(build)), errors_(errors) {}

bool IssueWatch::poll(int waitMillis) {
  if (!folder_.changed(waitMillis)) return false;
  const Build built = build_();
  switch (built.outcome) {
    case Build::Outcome::Refused:
      errors_ << built.refusal << "\n" << std::flush;
      refusalLines_ = refusalOverlay(built.refusal);
      return false;
    case Build::Outcome::Unchanged:
      refusalLines_.clear();
      return false;
    case Build::Outcome::Built:
      refusalLines_.clear();
      return true;
  }
  return false;
}

std::vector<std::string> refusalOverlay(const std::string& refusal) {
  std::vector<std::string> lines{"The issue does not build:", ""};
  // Wrapped at blanks where it can be, at the width where a word is longer.
  std::string_view rest = refusal;
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (cut > std::size_t(kOverlayColumns)) {
      cut = rest.rfind(' ', kOverlayColumns);
      if (cut == std::string_view::npos || cut == 0) cut = kOverlayColumns;
    }
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  lines.emplace_back("");
  lines.emplace_back("The last good build is on screen; the next save builds again.");
  return lines;
}

FolderIssue::FolderIssue(const std::string& dir, MakeProgram makeProgram, MakeMachine makeMachine,
                         std::ostream& errors)
    : dir_(dir),
      makeProgram_(std::move(makeProgram)),
      makeMachine_(std::move(makeMachine)),
      watch_(
          dir, [this] { return rebuild(); }, errors) {
  const IssueWatch::Build first = rebuild();
  if (first.outcome == IssueWatch::Build::Outcome::Refused) error_ = first.refusal;
  if (error_.empty()) error_ = watch_.error();
}

IssueWatch::Build FolderIssue::rebuild() {
  using Outcome = IssueWatch::Build::Outcome;
  try {
    std::vector<uint8_t> bytes = tarv::issue::serializeIssue(tarv::issue::buildIssue(dir_));
    if (issue_ && bytes == bytes_) return {Outcome::Unchanged, {}};
    auto issue = std::make_shared<const tarv::IssueFile>(tarv::IssueFile::load(bytes, dir_));
    // The program that runs on the old one keeps it (program()).
    issue_ = std::move(issue);
    bytes_ = std::move(bytes);
    return {Outcome::Built, {}};
  } catch (const std::exception& e) {
    // The builder's refusals name the file in the folder as given, the loader's the folder.
    return {Outcome::Refused, e.what()};
  }
}

Program FolderIssue::program() {
  Program program = makeProgram_(issue_->assets());
  // Kept by the machine's attachments, the last of them, so that the issue goes after the
  // program's parts, whatever was built meanwhile.
  program.setups.push_back([issue = issue_](pc::Machine&) -> std::shared_ptr<void> {
    return std::const_pointer_cast<tarv::IssueFile>(issue);
  });
  return program;
}

std::unique_ptr<WayBack> FolderIssue::wayBack(const ReaderView& was) {
  return std::make_unique<Reopening>(issue_->assets(), was);
}

Reopening::Reopening(const tarv::IssueAssets& issue, const ReaderView& was)
    : issue_(&issue), goal_(goalOf(was)), active_(goal_.has_value()), walk_(issue) {}

void Reopening::press(pc::Machine& machine, pc::KeyCode key) {
  machine.keyboard().press(key);
  held_ = key;
  heldFrames_ = 0;
  stageFrames_ = 0;
}

void Reopening::onFrame(pc::Machine& machine, const ReaderView& view) {
  if (!active_) return;
  if (++frames_ > kMostFrames) active_ = false;
  if (held_) {
    if (++heldFrames_ >= ReaderWalk::kHoldFrames) {
      machine.keyboard().release(*held_);
      held_.reset();
    }
    return;
  }
  using Kind = ReaderView::Kind;
  switch (view.kind) {
    case Kind::Starting:
    case Kind::Opening:
      return;
    case Kind::Prompt:
      if (++stageFrames_ >= kAnswerFrames) press(machine, kY);
      return;
    case Kind::KitSetup:
      if (++stageFrames_ >= kQuestionFrames) press(machine, kEnter);
      return;
    case Kind::Menu:
    case Kind::Article:
      break;
    case Kind::Farewell:
      active_ = false;
      return;
  }
  if (!walkStarted_) {
    // The new issue may have fewer pages in the article: its last is the nearest.
    ReaderGoal goal = *goal_;
    if (goal.kind == ReaderGoal::Kind::Menu && goal.menuPage >= issue_->menuPageCount) {
      goal.menuPage = 0;
    }
    if (goal.kind == ReaderGoal::Kind::Article) {
      const int pages = articlePages(*issue_, goal.item);
      if (pages == 0) goal = {ReaderGoal::Kind::Menu, 0, 0, 0};
      if (pages > 0 && goal.page >= pages) goal.page = pages - 1;
    }
    walk_.start(goal);
    walkStarted_ = true;
  }
  walk_.onFrame(machine, view);
  if (!walk_.walking()) active_ = false;
}

}  // namespace host
