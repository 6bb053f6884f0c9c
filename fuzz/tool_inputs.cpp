#include "fuzz/tool_inputs.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/common/script.h"
#include "tools/modwriter/description.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::fuzz {
namespace {

std::string_view textOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The lines std::getline gives: split at '\n', the last one only when it holds anything.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// "line N: " and the line number, or 0 when the message does not start so.
int lineNamed(const std::string& message) {
  if (!message.starts_with("line ")) return 0;
  std::size_t used = 0;
  int line = 0;
  try {
    line = std::stoi(message.substr(5), &used);
  } catch (const std::exception&) {
    return 0;
  }
  return message.compare(5 + used, 2, ": ") == 0 ? line : 0;
}

// Whether a line of the text begins with the directive that starts a module.
bool startsAModule(std::string_view text) {
  for (const std::string_view line : linesOf(text)) {
    const std::vector<std::string_view> words = modwriter::splitWords(line);
    if (!words.empty() && (words[0] == "mod" || words[0] == "mtm")) return true;
  }
  return false;
}

struct Parsed {
  std::vector<host::ScriptStep> steps;
  int errorLine = 0;  // 0 when the script parsed
  std::string error;  // the message without its "line N: "
};

Parsed parse(std::string_view text) {
  Parsed parsed;
  std::istringstream in{std::string(text)};
  try {
    parsed.steps = host::parseScript(in);
  } catch (const host::ScriptError& e) {
    parsed.errorLine = e.line();
    // The message without its "line N: ", wherever that stands, to compare with the line's
    // own refusal.
    const std::string message = e.what();
    const std::string named = "line " + std::to_string(e.line()) + ": ";
    const std::size_t at = message.find(named);
    if (at == std::string::npos) throw std::logic_error("a refusal that does not name its line");
    parsed.error = message.substr(0, at) + message.substr(at + named.size());
  }
  return parsed;
}

bool sameStep(const host::ScriptStep& a, const host::ScriptStep& b) {
  return a.kind == b.kind && a.line == b.line && a.command == b.command && a.count == b.count &&
         a.key == b.key && a.path == b.path;
}

// What a step of each kind must hold, whatever the text said.
std::string unsoundStep(const host::ScriptStep& step, std::size_t lines) {
  using Kind = host::ScriptStep::Kind;
  if (step.line < 1 || std::size_t(step.line) > lines) return "a step names no line of the text";
  if (step.command.empty()) return "a step without its command";
  switch (step.kind) {
    case Kind::Frames:
      if (step.count > UINT32_MAX) return "more frames than a wait takes";
      break;
    case Kind::Exit:
      if (step.count > 255) return "a return code above 255";
      break;
    case Kind::Shot:
      if (step.path.empty()) return "a shot without a file";
      break;
    case Kind::Press:
    case Kind::Release:
    case Kind::Settle:
    case Kind::Rebuild:
      break;
  }
  return {};
}

std::string checkScriptLines(std::string_view text) {
  const Parsed whole = parse(text);
  const std::vector<std::string_view> lines = linesOf(text);
  if (whole.errorLine < 0 || std::size_t(whole.errorLine) > lines.size()) {
    return "refused at a line the text does not have";
  }
  std::vector<host::ScriptStep> joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = int(i) + 1;
    Parsed alone = parse(lines[i]);
    if (alone.errorLine != 0) {
      if (whole.errorLine != number) {
        return whole.errorLine == 0 ? "a line refused on its own passes in the script"
                                    : "refused at another line than the first bad one";
      }
      if (alone.error != whole.error) return "a line's refusal reads otherwise in the script";
      return {};
    }
    if (whole.errorLine == number) return "a line good on its own is refused in the script";
    for (host::ScriptStep& step : alone.steps) {
      step.line = number;
      joined.push_back(step);
    }
  }
  if (whole.errorLine != 0) return "refused at a line that is good";
  if (joined.size() != whole.steps.size()) return "the script's steps are not its lines' steps";
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (!sameStep(joined[i], whole.steps[i])) return "the script's steps are not its lines' steps";
    if (std::string fault = unsoundStep(whole.steps[i], lines.size()); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace

std::string checkScriptParser(std::span<const uint8_t> input) {
  try {
    return checkScriptLines(textOf(input));
  } catch (const std::exception& e) {
    return std::string("the parser let out an exception: ") + e.what();
  }
}

std::string checkModDescription(std::span<const uint8_t> input) {
  const std::string_view text = textOf(input);
  try {
    modwriter::buildFromDescription(text);
  } catch (const std::invalid_argument& e) {
    const int line = lineNamed(e.what());
    // buildFromDescription counts the empty line after a final '\n' too.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Only a text without any module to build has no line to blame.
    const bool named = line >= 1 && std::size_t(line) <= lines;
    if (!named && (line != 0 || startsAModule(text))) {
      return std::string("a refusal that names no line of the text: ") + e.what();
    }
  } catch (const std::exception& e) {
    return std::string("the description let out an exception: ") + e.what();
  }
  return {};
}

}  // namespace tarv::fuzz
