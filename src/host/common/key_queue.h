// Keys the host's user pressed and let go, held until the pacer hands them to the machine at
// the current virtual time. The window and web hosts share it.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"

namespace host {

class KeyQueue {
 public:
  // The shortest time a key is held down in the machine.
  static constexpr pc::Time kShortestPress = 50 * pc::kPicosPerMilli;

  void press(pc::KeyCode key) { pending_.push_back({Kind::Press, key}); }
  void release(pc::KeyCode key) { pending_.push_back({Kind::Release, key}); }
  // Pause has no make and break of its own: the keyboard sends a fixed sequence on press.
  void pause() { pending_.push_back({Kind::Pause, {}}); }
  bool empty() const { return pending_.empty(); }
  // Hands every queued key to the machine's keyboard, in order, now. The pacers call it at
  // every step: the work is out of line, so that the web edition, which compiles a function
  // at its first call, compiles it only once a key comes.
  void inject(pc::Machine& machine) {
    if (!pending_.empty()) injectPending(machine);
  }

 private:
  enum class Kind { Press, Release, Pause };
  struct Pending {
    Kind kind;
    pc::KeyCode key;
  };
  void injectPending(pc::Machine& machine);
  std::vector<Pending> pending_;
  // When each key's press reached the machine: a release that follows too soon is held back.
  std::map<std::pair<uint8_t, bool>, pc::Time> pressedAt_;
};

}  // namespace host
