// What the fuzz targets of the tools' and hosts' text readers check for one input: the
// headless script parser, the module writer's description reader, and the issue builder's
// `decode` command. tests/fuzz replays the inputs kept under tests/fuzz/regress/ through
// the same functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The issue builder's command line, run in this process: the executable's own sources
// linked with their main renamed (fuzz/tool_entry.cmake).
int tarvendelIssueMain(int argc, char** argv);

namespace tarv::fuzz {

// Each gives an empty string when the input was handled soundly, or what went wrong.

// The bytes as a script. Parsed whole, it gives the steps its lines give one by one, with
// their line numbers; or it is refused at the first line refused on its own, with that
// line's message. Nothing but a ScriptError escapes, and every step holds what its kind
// needs.
std::string checkScriptParser(std::span<const uint8_t> input);

// The bytes as a module description: it builds, or it is refused with a message naming a
// line of the text. Nothing but std::invalid_argument escapes.
std::string checkModDescription(std::span<const uint8_t> input);

// `tarvendel-issue decode IN OUT` in a folder of its own, one stream after another.
class DecodeCommandRig {
 public:
  DecodeCommandRig();
  ~DecodeCommandRig();
  DecodeCommandRig(const DecodeCommandRig&) = delete;
  DecodeCommandRig& operator=(const DecodeCommandRig&) = delete;

  // The bytes as the stream file. A stream the command accepts is one whose every code
  // lies inside the file (its result the same whatever would follow the file's end), and
  // OUT holds its declared length of decoded bytes. A refusal ends with status 1, names
  // the input, and leaves no OUT. Neither leaves a temporary file beside OUT.
  std::string check(std::span<const uint8_t> stream);

 private:
  std::filesystem::path dir_;
};

}  // namespace tarv::fuzz
