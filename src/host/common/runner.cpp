#include "host/common/runner.h"

#include "host/common/png_writer.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

namespace host {

namespace {
std::string describe(const pc::RunEnded& how) {
  switch (how.why) {
    case pc::RunEnded::Why::Exit:
      return "the program ended with return code " + std::to_string(how.code);
    case pc::RunEnded::Why::Reboot:
      return "the program ended by a reboot";
    case pc::RunEnded::Why::Crash:
      return "the program crashed";
    case pc::RunEnded::Why::HostStop:
      break;
  }
  return "the program was stopped";
}
}  // namespace

ScriptRunner::ScriptRunner(pc::Machine& machine, std::vector<ScriptStep> steps, uint64_t frameCap)
    : machine_(&machine), steps_(std::move(steps)), frameCap_(frameCap) {}

void ScriptRunner::fail(const ScriptStep& step, const std::string& what) {
  error_ = "line " + std::to_string(step.line) + " (" + step.command + "): " + what;
}

void ScriptRunner::finishStep() {
  ++next_;
  started_ = false;
}

void ScriptRunner::onFrame() {
  if (done()) return;
  ++frames_;
  if (frames_ > frameCap_) {
    fail(steps_[next_], "the run passed its cap of " + std::to_string(frameCap_) + " frames");
    return;
  }
  waitForFrame_ = false;
  const ScriptStep& step = steps_[next_];
  if (started_ && step.kind == ScriptStep::Kind::Frames) --remaining_;
  if (started_ && step.kind == ScriptStep::Kind::Settle) {
    ++settleFrames_;
    settleStable_ = atRest() ? settleStable_ + 1 : 0;
  }
  advance();
}

bool ScriptRunner::atRest() {
  const uint64_t version = machine_->vga().shownVersion();
  const uint64_t files = machine_->dos().fileActivity();
  const pc::Time busy = machine_->busyTime();
  bool still = version == settleVersion_;
  // While the program runs: no file call made or under way (a tune loading leaves the
  // picture still), the program not busy with port traffic (a sample uploading to the card
  // after its file is read), and every key byte taken.
  if (!ended_)
    still = still && files == settleFiles_ && files % 2 == 0 &&
            busy - settleBusy_ < kSettleBusyPerFrame && machine_->keyboard().idle();
  settleVersion_ = version;
  settleFiles_ = files;
  settleBusy_ = busy;
  return still;
}

void ScriptRunner::rebuilt(pc::Machine& machine) {
  machine_ = &machine;
  ended_.reset();
  finishStep();
}

void ScriptRunner::programEnded(const pc::RunEnded& how) {
  ended_ = how;
  advance();
}

void ScriptRunner::advance() {
  while (!done() && !waitForFrame_) {
    const ScriptStep& step = steps_[next_];
    switch (step.kind) {
      case ScriptStep::Kind::Frames:
        if (!started_) {
          started_ = true;
          remaining_ = step.count;
        }
        if (remaining_ > 0) return;
        break;
      case ScriptStep::Kind::Press:
        machine_->keyboard().press(step.key);
        break;
      case ScriptStep::Kind::Release:
        machine_->keyboard().release(step.key);
        break;
      case ScriptStep::Kind::Shot: {
        const std::string problem = writePng(step.path, machine_->vga().shownPicture());
        if (!problem.empty()) return fail(step, problem);
        break;
      }
      case ScriptStep::Kind::Settle:
        if (!started_) {
          started_ = true;
          settleVersion_ = machine_->vga().shownVersion();
          settleFiles_ = machine_->dos().fileActivity();
          settleBusy_ = machine_->busyTime();
          settleStable_ = settleFrames_ = 0;
        }
        if (settleStable_ < kSettleStableFrames && settleFrames_ < kSettleMaxFrames) return;
        break;
      case ScriptStep::Kind::Rebuild:
        return;  // the host's
      case ScriptStep::Kind::Exit:
        if (!ended_) return;
        if (ended_->why != pc::RunEnded::Why::Exit || ended_->code != int(step.count)) {
          return fail(step, describe(*ended_) + ", not " + std::to_string(step.count));
        }
        // What follows sees the screen the program ended on, at the next frame.
        waitForFrame_ = true;
        break;
    }
    finishStep();
  }
}

}  // namespace host
