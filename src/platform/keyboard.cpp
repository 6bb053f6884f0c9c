#include "platform/keyboard.h"

#include <array>
#include <cctype>

namespace pc {

namespace {
struct NamedKey {
  std::string_view name;
  KeyCode code;
};
// The PC keyboard's keys by their names in scripts (some have none), from its one table.
constexpr NamedKey kKeys[] = {
#define PC_KEY(make, extended, sdl, code, name) {name, {make, extended != 0}},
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
  if (c >= 'a' && c <= 'z') return TypedKey{*keyByName(std::string_view(&c, 1)), false};
  if (c >= 'A' && c <= 'Z') {
    const char lower = char(std::tolower(static_cast<unsigned char>(c)));
    return TypedKey{*keyByName(std::string_view(&lower, 1)), true};
  }
  if (c >= '0' && c <= '9') return TypedKey{*keyByName(std::string_view(&c, 1)), false};
  switch (c) {
    case ' ':
      return TypedKey{named("space"), false};
    case '\n':
      return TypedKey{named("enter"), false};
    case '-':
      return TypedKey{named("minus"), false};
    case '=':
      return TypedKey{named("equals"), false};
    case ',':
      return TypedKey{named("comma"), false};
    case '.':
      return TypedKey{named("period"), false};
    case '/':
      return TypedKey{named("slash"), false};
    case '?':
      return TypedKey{named("slash"), true};
    case '!':
      return TypedKey{named("1"), true};
    default:
      return std::nullopt;
  }
}

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

uint8_t Keyboard::in8(uint16_t port) {
  if (port == kStatusPort) return outputFull_ ? 0x1D : 0x1C;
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
    if (hasRepeat_) machine_.cancel(repeatEvent_);
    hasRepeat_ = false;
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
  if (deliveryPending_) return;
  deliveryPending_ = true;
  machine_.schedule(machine_.now() + delay, [this] {
    deliveryPending_ = false;
    deliverNext();
  });
}

void Keyboard::deliverNext() {
  if (outputFull_ || queue_.empty()) return;
  output_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  machine_.raiseIrq(1);
}

void Keyboard::scheduleRepeat(Time delay) {
  if (hasRepeat_) machine_.cancel(repeatEvent_);
  hasRepeat_ = true;
  repeatEvent_ = machine_.schedule(machine_.now() + delay, [this] {
    hasRepeat_ = false;
    if (!repeating_) return;
    enqueue(*repeating_, false);
    scheduleRepeat(kTypematicInterval);
  });
}

}  // namespace pc
