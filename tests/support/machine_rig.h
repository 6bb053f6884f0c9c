// The virtual PC as the tests set it up: a current directory of its own (a fresh scratch
// directory, removed with the rig, or a given one), the files a test writes there, a GUS
// card when asked for, and the steps a DOS program takes before it opens a file. The
// player's, the reader's and the kit's rigs, DOS's file tests and the tunes' tests start here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gf1.h"
#include "platform/machine.h"

namespace tarv::testing {

// A fresh directory under the system's temporary one, removed with the object.
class ScratchDirectory {
 public:
  // `purpose` starts the directory's name, to tell whose it is.
  explicit ScratchDirectory(const std::string& purpose);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, std::span<const uint8_t> bytes) const;
  std::filesystem::path write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

struct MachineSetup {
  std::string purpose = "machine";  // the scratch directory's name starts with it
  // The current directory to use instead of a scratch one (the run directory's tunes).
  std::filesystem::path directory{};
  bool gusCard = false;  // a GF1 card at gusPort with gusMemoryKb of memory
  uint16_t gusPort = 0x220;
  int gusMemoryKb = 1024;
  std::vector<pc::ServedFile> servedFiles{};  // DOS serves them from memory beside the directory
};

class MachineRig {
 public:
  // Where placeName puts a name by default: inside the block the program keeps.
  static constexpr uint16_t kNameSegment = 0x1000;
  // The paragraphs the reader's shell keeps for the program, giving the rest back to DOS.
  static constexpr uint16_t kProgramParagraphs = 0x4B00;

  explicit MachineRig(const MachineSetup& setup = {});
  ~MachineRig();
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  // The machine itself, from a const rig too: looking at it takes its non-const accessors.
  pc::Machine& machine() const { return *machine_; }
  pc::Gf1Card* card() const { return card_.get(); }
  const std::filesystem::path& directory() const { return directory_; }

  // Writes a file into the current directory.
  void writeFile(const std::string& name, std::span<const uint8_t> bytes) const;
  void writeFile(const std::string& name, std::string_view text) const;
  // As the reader's shell does at start: the program keeps kProgramParagraphs and gives the
  // rest back to DOS, where a player allocates its song memory.
  void keepProgramBlock();
  // The zero-terminated name in memory at `segment`:0, for the DOS calls that take one.
  pc::FarPtr placeName(const std::string& name, uint16_t segment = kNameSegment);

 private:
  std::unique_ptr<ScratchDirectory> scratch_;
  std::filesystem::path directory_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::Gf1Card> card_;
};

}  // namespace tarv::testing
