#include "host/common/script.h"

#include <charconv>

namespace host {

namespace {
std::string trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

uint64_t parseNumber(int line, const std::string& text, uint64_t max, const char* what) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) {
    throw ScriptError(line, std::string("expected ") + what + ", got \"" + text + "\"");
  }
  return value;
}

pc::KeyCode parseKey(int line, const std::string& name) {
  if (name.empty()) throw ScriptError(line, "expected a key name");
  const auto key = pc::keyByName(name);
  if (!key) throw ScriptError(line, "unknown key \"" + name + "\"");
  return *key;
}
}  // namespace

std::vector<ScriptStep> parseScript(std::istream& in) {
  std::vector<ScriptStep> steps;
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::string text = trim(raw.substr(0, raw.find('#')));
    if (text.empty()) continue;
    const size_t space = text.find_first_of(" \t");
    const std::string verb = text.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : trim(text.substr(space));
    ScriptStep step;
    step.line = line;
    step.command = text;
    auto add = [&](ScriptStep::Kind kind) {
      step.kind = kind;
      steps.push_back(step);
    };
    auto frames = [&](uint64_t n) {
      step.count = n;
      add(ScriptStep::Kind::Frames);
    };
    if (verb == "wait") {
      frames(parseNumber(line, argument, UINT32_MAX, "a number of frames"));
    } else if (verb == "key" || verb == "down" || verb == "up") {
      step.key = parseKey(line, argument);
      if (verb != "up") add(ScriptStep::Kind::Press);
      if (verb == "key") frames(kKeyHoldFrames);
      if (verb != "down") add(ScriptStep::Kind::Release);
    } else if (verb == "type") {
      if (argument.empty()) throw ScriptError(line, "expected text to type");
      const pc::KeyCode shift = *pc::keyByName("lshift");
      for (char c : argument) {
        const auto typed = pc::keyForCharacter(c);
        if (!typed) throw ScriptError(line, std::string("cannot type '") + c + "'");
        if (typed->shift) {
          step.key = shift;
          add(ScriptStep::Kind::Press);
        }
        step.key = typed->key;
        add(ScriptStep::Kind::Press);
        frames(kTypeHoldFrames);
        add(ScriptStep::Kind::Release);
        if (typed->shift) {
          step.key = shift;
          add(ScriptStep::Kind::Release);
        }
        frames(kTypeGapFrames);
      }
    } else if (verb == "shot") {
      if (argument.empty()) throw ScriptError(line, "expected a file name");
      step.path = argument;
      add(ScriptStep::Kind::Shot);
    } else if (verb == "settle") {
      if (!argument.empty()) throw ScriptError(line, "settle takes no argument");
      add(ScriptStep::Kind::Settle);
    } else if (verb == "exit") {
      step.count = parseNumber(line, argument, 255, "a return code 0 to 255");
      add(ScriptStep::Kind::Exit);
    } else {
      throw ScriptError(line, "unknown command \"" + verb + "\"");
    }
  }
  return steps;
}

}  // namespace host
