// Takes the steps of a script at frame ends: the hosts call onFrame() from the VGA's frame
// listener, right after the shown picture of the frame was taken, and programEnded() once
// the program has ended. After the end the runner goes on with the machine as the program
// left it, so a `shot` after `exit` saves the screen it ended on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/script.h"
#include "platform/machine.h"

namespace host {

class ScriptRunner {
 public:
  ScriptRunner(pc::Machine& machine, std::vector<ScriptStep> steps, uint64_t frameCap);

  void onFrame();
  void programEnded(const pc::RunEnded& how);

  // Every step taken, or one failed.
  bool done() const { return failed() || next_ >= steps_.size(); }
  // The last step has begun (a final `wait`, say), or every step is taken.
  bool onLastStep() const { return next_ + 1 >= steps_.size(); }
  bool failed() const { return !error_.empty(); }
  // At a `rebuild` step, which the host takes: it starts the program afresh and goes on
  // here with the new machine (rebuilt()), or refuses the step where it has no issue to
  // follow (cannotRebuild()).
  bool atRebuild() const { return !done() && steps_[next_].kind == ScriptStep::Kind::Rebuild; }
  void rebuilt(pc::Machine& machine);
  void cannotRebuild() {
    fail(steps_[next_], "rebuild follows an issue's folder: --issue DIR --watch");
  }
  const std::string& error() const { return error_; }

 private:
  void advance();
  void fail(const ScriptStep& step, const std::string& what);
  void finishStep();
  // For `settle`: whether the program stood still over the frame just ended.
  bool atRest();

  pc::Machine* machine_;
  std::vector<ScriptStep> steps_;
  uint64_t frameCap_;
  size_t next_ = 0;
  bool started_ = false;    // the current step has begun and waits for frames
  uint64_t remaining_ = 0;  // Frames: frames still to wait
  uint64_t settleVersion_ = 0, settleFiles_ = 0, settleStable_ = 0, settleFrames_ = 0;
  pc::Time settleBusy_ = 0;
  bool waitForFrame_ = false;  // after `exit`: go on at the next frame end
  uint64_t frames_ = 0;
  std::optional<pc::RunEnded> ended_;
  std::string error_;
};

}  // namespace host
