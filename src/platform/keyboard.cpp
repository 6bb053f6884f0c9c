#include "platform/keyboard.h"

#include <array>

#include "platform/us_keyboard.h"

namespace pc {

namespace {
struct NamedKey {
  std::string_view name;
  KeyCode code;
};
// The PC keyboard's keys by their names in scripts (some have none), from its one table.
constexpr NamedKey kKeys[] = {
#define PC_KEY(make, extended, sdl, code, name) {name, {make, (extended) != 0}},
#include "platform/pc_keys.def"
#undef PC_KEY
};

// Every name stands for one key.
constexpr bool namesAreUnique() {
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    for (size_t j = i + 1; j < std::size(kKeys); ++j) {
      if (!kKeys[i].name.empty() && kKeys[i].name == kKeys[j].name) return false;
    }
  }
  return true;
}
static_assert(namesAreUnique(), "two keys of platform/pc_keys.def have the same name");

KeyCode named(std::string_view name) { return *keyByName(name); }
}  // namespace

std::optional<KeyCode> keyByName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const NamedKey& k : kKeys) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

std::optional<TypedKey> keyForCharacter(char c) {
  // A line end is typed with Enter; other control characters (Esc, Backspace, Tab) are keys
  // to press by name.
  if (c == '\n') return TypedKey{named("enter"), false};
  if (c < ' ' || c > '~') return std::nullopt;
  // Every printable ASCII character is on a US keyboard, with Shift or without.
  for (size_t make = 0; make + 1 < sizeof kUsPlain; ++make) {
    if (kUsPlain[make] == c) return TypedKey{{uint8_t(make)}, false};
    if (kUsShifted[make] == c) return TypedKey{{uint8_t(make)}, true};
  }
  return std::nullopt;
}

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

uint8_t Keyboard::in8(uint16_t port) {
  if (port == kKeyboardStatusPort) return outputFull_ ? 0x1D : 0x1C;
  if (outputFull_) {
    outputFull_ = false;
    if (!queue_.empty()) deliverSoon(kByteGap);
  }
  return output_;
}

void Keyboard::out8(uint16_t, uint8_t) {
  // Commands to the keyboard (LEDs, rates) are accepted and ignored.
}

void Keyboard::press(KeyCode key) {
  enqueue(key, false);
  repeating_ = key;
  scheduleRepeat(kTypematicDelay);
}

void Keyboard::release(KeyCode key) {
  enqueue(key, true);
  if (repeating_ && *repeating_ == key) {
    repeating_.reset();
    repeat_.cancel();
  }
}

void Keyboard::sendBytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) queue_.push_back(b);
  if (!outputFull_) deliverSoon(0);
}

void Keyboard::enqueue(KeyCode key, bool isBreak) {
  if (key.extended) queue_.push_back(0xE0);
  queue_.push_back(uint8_t(key.make | (isBreak ? 0x80 : 0)));
  if (!outputFull_) deliverSoon(0);
}

void Keyboard::deliverSoon(Time delay) {
  if (delivery_.pending()) return;
  delivery_.at(machine_.now() + delay, [this] { deliverNext(); });
}

void Keyboard::deliverNext() {
  if (outputFull_ || queue_.empty()) return;
  output_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  machine_.raiseIrq(1);
}

void Keyboard::scheduleRepeat(Time delay) {
  repeat_.at(machine_.now() + delay, [this] {
    if (!repeating_) return;
    enqueue(*repeating_, false);
    scheduleRepeat(kTypematicInterval);
  });
}

}  // namespace pc
