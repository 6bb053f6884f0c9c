#include "tests/support/machine_rig.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "platform/dos.h"

namespace tarv::testing {

ScratchDirectory::ScratchDirectory(const std::string& purpose) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("tarvendel-" + purpose + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory for " + purpose);
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDirectory::write(const std::string& name,
                                              std::span<const uint8_t> bytes) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::filesystem::path ScratchDirectory::write(const std::string& name,
                                              std::string_view text) const {
  return write(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

MachineRig::MachineRig(const MachineSetup& setup) {
  if (setup.directory.empty()) {
    scratch_ = std::make_unique<ScratchDirectory>(setup.purpose);
    directory_ = scratch_->path();
  } else {
    directory_ = setup.directory;
  }
  pc::MachineConfig config;
  config.currentDirectory = directory_.string();
  config.servedFiles = setup.servedFiles;
  machine_ = std::make_unique<pc::Machine>(config);
  if (setup.gusCard) {
    card_ = std::make_unique<pc::Gf1Card>(setup.gusPort, setup.gusMemoryKb);
    pc::attachGf1(*machine_, *card_);
  }
}

// The machine goes before the card it has attached, and both before the directory.
MachineRig::~MachineRig() {
  machine_.reset();
  card_.reset();
}

void MachineRig::writeFile(const std::string& name, std::span<const uint8_t> bytes) const {
  if (!scratch_) throw std::logic_error("files are written into a scratch directory only");
  scratch_->write(name, bytes);
}

void MachineRig::writeFile(const std::string& name, std::string_view text) const {
  writeFile(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void MachineRig::keepProgramBlock() {
  pc::Regs r;
  r.setAh(0x4A);
  r.es = machine_->dos().programPsp();
  r.bx = kProgramParagraphs;
  machine_->intr(0x21, r);
  if (r.carry) throw std::runtime_error("the program's block did not shrink");
}

pc::FarPtr MachineRig::placeName(const std::string& name, uint16_t segment) {
  const pc::FarPtr at{0, segment};
  machine_->pokeBlock(at.linear(),
                      std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
  return at;
}

}  // namespace tarv::testing
