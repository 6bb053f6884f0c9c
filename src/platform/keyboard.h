// The keyboard and its controller. Every key event becomes the bytes of scan-code set 1
// (make; break = make with bit 7 set; E0h before the keys of the separate cursor block,
// keypad Enter and the other extended keys). The controller hands the bytes over one at a
// time at data port 60h, raising IRQ 1 for each; the next byte follows a millisecond after
// the previous one has been read. A held key repeats its make code after 500 ms, 10.9
// times a second, as the keyboard's typematic repeat does.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/machine_side.h"
#include "platform/ports.h"

namespace pc {

struct KeyCode {
  uint8_t make = 0;
  bool extended = false;
  bool operator==(const KeyCode&) const = default;
};

// Host key names: esc, enter, kpenter, up, down, left, right, kp2, kp4, kp6, kp8, f1..f12,
// space, a..z, 0..9, lshift, lctrl, lalt, del, and a few more for typing.
std::optional<KeyCode> keyByName(std::string_view name);
// The key of a US keyboard (and whether Shift is needed) that types a printable ASCII
// character, or Enter for a line end; none for other characters.
struct TypedKey {
  KeyCode key;
  bool shift = false;
};
std::optional<TypedKey> keyForCharacter(char c);

class Keyboard : public PortDevice {
 public:
  static constexpr Time kByteGap = kPicosPerMilli;
  static constexpr Time kTypematicDelay = 500 * kPicosPerMilli;
  static constexpr Time kTypematicInterval = kPicosPerSecond * 10 / 109;

  explicit Keyboard(Machine& machine);
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  void press(KeyCode key);
  void release(KeyCode key);
  // Queues raw bytes as if the keyboard had sent them.
  void sendBytes(std::initializer_list<uint8_t> bytes);
  bool idle() const { return queue_.empty() && !outputFull_; }

 private:
  void enqueue(KeyCode key, bool isBreak);
  void deliverSoon(Time delay);
  void deliverNext();
  void scheduleRepeat(Time delay);

  Machine& machine_;
  std::deque<uint8_t> queue_;
  uint8_t output_ = 0;
  bool outputFull_ = false;
  ScheduledEvent delivery_{machine_};  // the next byte to the output buffer
  std::optional<KeyCode> repeating_;
  ScheduledEvent repeat_{machine_};
};

}  // namespace pc
