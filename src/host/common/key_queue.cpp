#include "host/common/key_queue.h"

namespace host {

void KeyQueue::injectPending(pc::Machine& machine) {
  for (const Pending& p : pending_) {
    switch (p.kind) {
      case Kind::Press:
        machine.keyboard().press(p.key);
        pressedAt_[{p.key.make, p.key.extended}] = machine.now();
        break;
      case Kind::Release: {
        // A tap that comes in as press and release at once (some remote desktops and
        // automation tools send them so) would reach the program only as its release; a
        // finger is never that quick, so the release waits until the key was down a while.
        const pc::Time due = pressedAt_[{p.key.make, p.key.extended}] + kShortestPress;
        if (due > machine.now()) {
          const pc::KeyCode key = p.key;
          machine.schedule(due, [&machine, key] { machine.keyboard().release(key); });
        } else {
          machine.keyboard().release(p.key);
        }
        break;
      }
      case Kind::Pause:
        machine.keyboard().sendBytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
        break;
    }
  }
  pending_.clear();
}

}  // namespace host
