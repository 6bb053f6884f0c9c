#include "platform/keyboard.h"

#include <array>

#include "platform/us_keyboard.h"

namespace pc {

namespace {
struct NamedKey {
  std::string_view name;
  KeyCode code;
};
constexpr NamedKey kKeys[] = {
    {"esc", {0x01}},
    {"1", {0x02}},
    {"2", {0x03}},
    {"3", {0x04}},
    {"4", {0x05}},
    {"5", {0x06}},
    {"6", {0x07}},
    {"7", {0x08}},
    {"8", {0x09}},
    {"9", {0x0A}},
    {"0", {0x0B}},
    {"minus", {0x0C}},
    {"equals", {0x0D}},
    {"backspace", {0x0E}},
    {"tab", {0x0F}},
    {"q", {0x10}},
    {"w", {0x11}},
    {"e", {0x12}},
    {"r", {0x13}},
    {"t", {0x14}},
    {"y", {0x15}},
    {"u", {0x16}},
    {"i", {0x17}},
    {"o", {0x18}},
    {"p", {0x19}},
    {"enter", {0x1C}},
    {"lctrl", {0x1D}},
    {"a", {0x1E}},
    {"s", {0x1F}},
    {"d", {0x20}},
    {"f", {0x21}},
    {"g", {0x22}},
    {"h", {0x23}},
    {"j", {0x24}},
    {"k", {0x25}},
    {"l", {0x26}},
    {"lshift", {0x2A}},
    {"z", {0x2C}},
    {"x", {0x2D}},
    {"c", {0x2E}},
    {"v", {0x2F}},
    {"b", {0x30}},
    {"n", {0x31}},
    {"m", {0x32}},
    {"comma", {0x33}},
    {"period", {0x34}},
    {"slash", {0x35}},
    {"rshift", {0x36}},
    {"lalt", {0x38}},
    {"space", {0x39}},
    {"f1", {0x3B}},
    {"f2", {0x3C}},
    {"f3", {0x3D}},
    {"f4", {0x3E}},
    {"f5", {0x3F}},
    {"f6", {0x40}},
    {"f7", {0x41}},
    {"f8", {0x42}},
    {"f9", {0x43}},
    {"f10", {0x44}},
    {"kp8", {0x48}},
    {"kp4", {0x4B}},
    {"kp6", {0x4D}},
    {"kp2", {0x50}},
    {"f11", {0x57}},
    {"f12", {0x58}},
    {"kpenter", {0x1C, true}},
    {"up", {0x48, true}},
    {"left", {0x4B, true}},
    {"right", {0x4D, true}},
    {"down", {0x50, true}},
    {"del", {0x53, true}},
};
}  // namespace

std::optional<KeyCode> keyByName(std::string_view name) {
  for (const NamedKey& k : kKeys) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

std::optional<TypedKey> keyForCharacter(char c) {
  // A line end is typed with Enter; other control characters (Esc, Backspace, Tab) are keys
  // to press by name.
  if (c == '\n') return TypedKey{{0x1C}, false};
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
