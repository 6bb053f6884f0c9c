// An issue file: every asset of an issue, its title and its tunes, as `tarvendel-issue build`
// writes it, for the reader to run an issue other than the one it was built with.
//
// The file is a 16-byte header ("TARVENDEL-ISSUE", 1Ah, 00h) and named records, each its
// name's length (a byte), its name, its size (four bytes, the lowest first) and its bytes.
// The program itself trusts its assets, so the loader checks the file whole before it is
// used: every record's size, every count, offset and string against the room the program
// has for it, and every compressed stream with the reader's own decoder.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/assets.h"

namespace tarv {

// The header and the record names, shared with the builder that writes them.
inline constexpr char kIssueFileMagic[] = "TARVENDEL-ISSUE\x1a";  // 16 bytes with its zero
constexpr std::size_t kIssueFileMagicBytes = sizeof kIssueFileMagic;
// The most an issue brings: three tunes, a title of some words.
constexpr std::size_t kMaxIssueTunes = 3;
constexpr std::size_t kMaxTitleBytes = 256;
// Fixed lengths the program decodes the title planes to (58 bytes a line, 481 and 480 lines).
constexpr std::size_t kTitlePlane0Bytes = 58 * 481, kTitlePlane1Bytes = 58 * 480;

// Why a file is not an issue the reader can run: the file's name, then the fault.
class IssueFileError : public std::runtime_error {
 public:
  IssueFileError(const std::string& file, const std::string& why)
      : std::runtime_error(file + ": " + why), why_(why) {}
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

// Whether `name` is a DOS 8.3 name the program can open: one to eight letters, digits, '_'
// or '-', then optionally a dot and one to three more.
bool isDosFileName(const std::string& name);

class IssueFile {
 public:
  struct Tune {
    std::string fileName;  // the DOS name the program opens it by
    std::span<const uint8_t> bytes;
  };

  // The issue in `bytes`, checked; refused with IssueFileError naming `name`.
  static IssueFile load(std::vector<uint8_t> bytes, const std::string& name);

  // The views point into the bytes held here: an IssueFile moves, and is not copied.
  IssueFile(IssueFile&&) = default;
  IssueFile& operator=(IssueFile&&) = default;
  IssueFile(const IssueFile&) = delete;
  IssueFile& operator=(const IssueFile&) = delete;

  const IssueAssets& assets() const { return assets_; }
  const std::string& title() const { return title_; }
  // None when the tunes come from the program's directory.
  const std::vector<Tune>& tunes() const { return tunes_; }

 private:
  IssueFile() = default;
  std::vector<uint8_t> bytes_;
  IssueAssets assets_{};
  std::string title_;
  std::vector<Tune> tunes_;
};

}  // namespace tarv
