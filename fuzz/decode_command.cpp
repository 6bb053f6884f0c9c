// The check of the issue builder's `decode` command (fuzz/tool_inputs.h).
#include <unistd.h>

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fuzz/tool_inputs.h"
#include "resources/lzw.h"

namespace tarv::fuzz {
namespace {

namespace fs = std::filesystem;

// Bytes put after the stream to see whether its result depends on them: all ones, which
// the decoder's zeros past the end are not, so any code that reaches past the end changes.
constexpr std::array<uint8_t, 2> kBeyondTheEnd = {0xFF, 0xFF};

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream's decoded bytes when its result lies in the file alone: the length field
// there, and the same complete string of that length whatever follows the end.
std::optional<std::vector<uint8_t>> selfContained(std::span<const uint8_t> stream) {
  if (stream.size() < 2) return std::nullopt;
  const std::size_t declared = stream[0] | stream[1] << 8;
  if (declared == 0) return std::vector<uint8_t>{};
  auto work = std::make_unique<LzwWorkArea>();
  std::vector<uint8_t> asGiven(declared);
  if (lzwDecode(*work, stream, asGiven).status != LzwStatus::complete) return std::nullopt;
  std::vector<uint8_t> longer(stream.begin(), stream.end());
  longer.insert(longer.end(), kBeyondTheEnd.begin(), kBeyondTheEnd.end());
  std::vector<uint8_t> followed(declared);
  if (lzwDecode(*work, longer, followed).status != LzwStatus::complete) return std::nullopt;
  if (followed != asGiven) return std::nullopt;
  return asGiven;
}

// Runs the command with its standard error kept for the check instead of shown.
int runCommand(std::vector<std::string> arguments, std::string& errors) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream kept;
  std::streambuf* const shown = std::cerr.rdbuf(kept.rdbuf());
  int status = 0;
  try {
    status = ::tarvendelIssueMain(int(arguments.size()), argv.data());
  } catch (...) {
    std::cerr.rdbuf(shown);
    throw;
  }
  std::cerr.rdbuf(shown);
  errors = kept.str();
  return status;
}

}  // namespace

DecodeCommandRig::DecodeCommandRig() {
  std::string name = (fs::temp_directory_path() / "tarv-fuzz-decode-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no folder for the decode check");
  dir_ = name;
}

DecodeCommandRig::~DecodeCommandRig() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string DecodeCommandRig::check(std::span<const uint8_t> stream) {
  const fs::path in = dir_ / "stream.lzw";
  const fs::path out = dir_ / "decoded.bin";
  for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  }
  std::string errors;
  const int status = runCommand({"tarvendel-issue", "decode", in.string(), out.string()}, errors);

  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  if (status == 0) {
    const std::optional<std::vector<uint8_t>> expected = selfContained(stream);
    if (!expected) return "accepted a stream whose result depends on bytes past its end";
    if (!fs::is_regular_file(out)) return "accepted without writing OUT";
    if (readAll(out) != *expected) return "OUT is not the stream's decoded bytes";
    if (files != 2) return "a file left beside OUT";
    return {};
  }
  if (status != 1) return "refused with status " + std::to_string(status);
  if (errors.find(in.string()) == std::string::npos) {
    return "a refusal that does not name the stream: " + errors;
  }
  if (fs::exists(fs::symlink_status(out))) return "a refusal left OUT";
  if (files != 1) return "a refusal left a file beside the stream";
  return {};
}

}  // namespace tarv::fuzz
