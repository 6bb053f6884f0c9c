// What a host asks of the issue a run follows (tarvendel --issue DIR --watch): whether a save
// built a new issue, the reader on the issue last built well, what to show while a build is
// refused, and the way back to the screen a reader had. The executable makes it
// (issue_watch.h); the hosts know only this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/common/programs.h"
#include "host/common/reader_walk.h"
#include "platform/machine.h"

namespace host {

// Takes a program started afresh back to a screen, at frame ends, as fast as the host runs.
class WayBack {
 public:
  virtual ~WayBack() = default;
  // Whether it is still on its way.
  virtual bool active() const = 0;
  // At each frame end, with the view of the program.
  virtual void onFrame(pc::Machine& machine, const ReaderView& view) = 0;
};

class WatchedIssue {
 public:
  // Looks for a save in the folder, waiting up to `waitMillis` (-1: until one comes), and
  // builds the issue again on one: true when that made a new issue.
  virtual bool poll(int waitMillis) = 0;
  // The reader on the issue last built well. What it runs on keeps its issue alive as long
  // as its machine lives, a new build meanwhile or not.
  virtual Program program() = 0;
  // The machine that program runs on (with the issue's own tunes).
  virtual pc::MachineConfig machine() const = 0;
  // The way back to `was` for the program last made.
  virtual std::unique_ptr<WayBack> wayBack(const ReaderView& was) = 0;
  // Lines to show over the picture, whatever the overlay shows otherwise: the refusal of
  // the last build; none after a good one.
  virtual std::vector<std::string> notice() const = 0;

 protected:
  ~WatchedIssue() = default;
};

}  // namespace host
