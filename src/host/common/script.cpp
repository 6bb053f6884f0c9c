#include "host/common/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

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

// Reads a file descriptor for parseScript. A failed read throws, which the stream takes as a
// bad read, errno saying why (std::cin, kept in step with C's stdin, would take it as the end).
class DescriptorReader : public std::streambuf {
 public:
  explicit DescriptorReader(int descriptor) : descriptor_(descriptor) {}

 protected:
  int_type underflow() override {
    const ssize_t got = ::read(descriptor_, buffer_, sizeof buffer_);
    if (got < 0) throw std::system_error(errno, std::generic_category());
    if (got == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  int descriptor_;
  char buffer_[4096];
};

// The next line of `in` into `raw`, without its line end; false once there is none. The
// last line may lack its line end, as std::getline takes it.
bool readLine(std::istream& in, int line, std::string& raw) {
  raw.clear();
  char c = 0;
  while (in.get(c)) {
    if (c == '\n') return true;
    if (raw.size() == kMaxScriptLine) {
      throw ScriptError(line, "longer than " + std::to_string(kMaxScriptLine) + " characters");
    }
    raw += c;
  }
  if (in.bad()) throw ScriptReadError(std::string("cannot be read (") + std::strerror(errno) + ")");
  return !raw.empty();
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
  while (readLine(in, line + 1, raw)) {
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
    } else if (verb == "rebuild") {
      if (!argument.empty()) throw ScriptError(line, "rebuild takes no argument");
      add(ScriptStep::Kind::Rebuild);
    } else if (verb == "exit") {
      step.count = parseNumber(line, argument, 255, "a return code 0 to 255");
      add(ScriptStep::Kind::Exit);
    } else {
      throw ScriptError(line, "unknown command \"" + verb + "\"");
    }
  }
  return steps;
}

std::vector<ScriptStep> readScript(const std::string& path) {
  const bool standardInput = path == "-";
  const int descriptor = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    throw ScriptReadError(std::string("cannot be opened (") + std::strerror(errno) + ")");
  struct Closer {
    int descriptor;
    bool own;
    ~Closer() {
      if (own) ::close(descriptor);
    }
  } closer{descriptor, !standardInput};
  DescriptorReader reader(descriptor);
  std::istream in(&reader);
  return parseScript(in);
}

}  // namespace host
