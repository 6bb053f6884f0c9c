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

// Bytes put after the stream to see whether its result depends on them.
constexpr std::array<uint8_t, 2> kBeyondTheEnd = {0xFF, 0xFF};

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the stream gives when its result lies in the file alone: the length field there,
// and the codes of a complete string of that length, so that bytes put after the end
// change nothing. Nothing when the stream depends on what follows it. (The decoder reads
// zeros past the end; the all-ones after it here differ from them in every bit.)
std::optional<std::vector<uint8_t>> decodedWhateverFollows(std::span<const uint8_t> stream) {
  if (stream.size() < 2) return std::nullopt;
  const std::size_t declared = std::size_t{stream[0]} | std::size_t{stream[1]} << 8;
  if (declared == 0) return std::vector<uint8_t>{};
  std::vector<uint8_t> followed(stream.begin(), stream.end());
  followed.insert(followed.end(), kBeyondTheEnd.begin(), kBeyondTheEnd.end());
  auto work = std::make_unique<LzwWorkArea>();
  std::vector<uint8_t> decoded(declared);
  if (lzwDecode(*work, followed, decoded).status != LzwStatus::complete) return std::nullopt;
  return decoded;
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
    // OUT is compared with the decoder's result on the stream followed by other bytes than
    // the zeros it reads past the end: the same only when neither depends on them.
    if (!fs::is_regular_file(out)) return "accepted without writing OUT";
    const std::optional<std::vector<uint8_t>> expected = decodedWhateverFollows(stream);
    if (!expected || readAll(out) != *expected) {
      return "accepted, but OUT is not what the stream gives whatever follows its end";
    }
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
