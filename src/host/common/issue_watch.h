// A run that follows its issue's folder (tarvendel --issue DIR --watch): each save in the
// folder builds the issue again; a good build starts the program afresh on it and takes it
// back, by the keys a reader would press and as fast as the machine runs, to the article
// page or menu page the reader had on screen. A refusal goes to standard error in the
// editors' form (FILE:LINE:COLUMN: message) and into the window's overlay, and the issue
// last built well stays on screen until the next good build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/folder_watch.h"
#include "host/common/reader_walk.h"
#include "host/common/watched_issue.h"
#include "platform/machine.h"
#include "resources/assets.h"
#include "resources/issue_file.h"

namespace host {

class IssueWatch {
 public:
  // What building the folder again came to: a new issue (which the caller now holds), the
  // same issue as before (a save that changed nothing the reader shows, an editor's own
  // files), or a refusal with its message.
  struct Build {
    enum class Outcome : uint8_t { Built, Unchanged, Refused };
    Outcome outcome = Outcome::Built;
    std::string refusal;
  };
  using Builder = std::function<Build()>;

  IssueWatch(const std::filesystem::path& dir, Builder build, std::ostream& errors);

  // Why the folder cannot be watched, or empty.
  const std::string& error() const { return folder_.error(); }
  // Looks for a save in the folder, waiting up to `waitMillis` (-1: until one comes), and
  // builds the issue again on one: true when that made a new issue.
  bool poll(int waitMillis);
  // Waits for saves until one builds a new issue.
  void waitForNewIssue() {
    while (!poll(-1)) {
    }
  }
  // The overlay's lines while the last build was refused; none after a good one.
  const std::vector<std::string>& refusalLines() const { return refusalLines_; }

 private:
  FolderWatch folder_;
  Builder build_;
  std::ostream& errors_;
  std::vector<std::string> refusalLines_;
};

// The issue of a folder as a watched run follows it: built at the start, and again at each
// save; the reader runs on the last good build.
class FolderIssue final : public WatchedIssue {
 public:
  // The reader on an issue, and the machine for it (with its tunes).
  using MakeProgram = std::function<Program(const tarv::IssueAssets&)>;
  using MakeMachine = std::function<pc::MachineConfig(const tarv::IssueFile&)>;

  // Builds the issue in `dir` (named as given in refusals); error() says what kept it from
  // building or the folder from being watched.
  FolderIssue(const std::string& dir, MakeProgram makeProgram, MakeMachine makeMachine,
              std::ostream& errors);

  const std::string& error() const { return error_; }
  const tarv::IssueFile& issue() const { return *issue_; }

  bool poll(int waitMillis) override { return watch_.poll(waitMillis); }
  Program program() override;
  pc::MachineConfig machine() const override { return makeMachine_(*issue_); }
  std::unique_ptr<WayBack> wayBack(const ReaderView& was) override;
  std::vector<std::string> notice() const override { return watch_.refusalLines(); }

 private:
  IssueWatch::Build rebuild();

  std::string dir_;
  MakeProgram makeProgram_;
  MakeMachine makeMachine_;
  std::shared_ptr<const tarv::IssueFile> issue_;
  std::vector<uint8_t> bytes_;  // the issue file's bytes, which tell a build that changed nothing
  std::string error_;
  IssueWatch watch_;
};

// The overlay's lines for a refusal: what it says, wrapped at the overlay's width.
std::vector<std::string> refusalOverlay(const std::string& refusal);

// The keys that take a program started afresh back to the screen a reader had: Y at the
// sound prompt (the sound kit's defaults, by Enter, where it asks), then the reader's walk
// to the menu page or the article page. A screen that was neither (the prompt, the title,
// the farewell) is left to the program's own start.
class Reopening final : public WayBack {
 public:
  // `issue` is the one the fresh program shows.
  Reopening(const tarv::IssueAssets& issue, const ReaderView& was);
  bool active() const override { return active_; }
  void onFrame(pc::Machine& machine, const ReaderView& view) override;

 private:
  void press(pc::Machine& machine, pc::KeyCode key);

  const tarv::IssueAssets* issue_;
  std::optional<ReaderGoal> goal_;
  bool active_ = true;
  ReaderWalk walk_;
  bool walkStarted_ = false;
  std::optional<pc::KeyCode> held_;
  int heldFrames_ = 0;
  int stageFrames_ = 0;  // frames in the prompt or the kit's dialogue since the last key
  uint64_t frames_ = 0;
};

}  // namespace host
