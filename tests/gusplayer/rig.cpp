/*
 * Each object is a whole emulated PC whose current directory is its own scratch directory. A
 * tune's bytes become a file there, its name goes into the machine's memory, and the player loads
 * it through DOS by that name. A port trace follows which voice and register the player has
 * selected and turns data writes into the list that writes() and values() filter. The player's
 * tick counter both stamps those records and ends runTicks().
 */
#include "tests/gusplayer/rig.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tarv::test {

PlayerRig::PlayerRig(int memoryKb, bool withCard) {
  // mkdtemp overwrites the X's in place, so the path needs a buffer of its own, and each rig gets
  // a directory no other has.
  std::string pattern = (std::filesystem::temp_directory_path() / "gusplayer-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
  dir_ = pattern;
  pc::MachineConfig config;
  config.currentDirectory = dir_.string();
  machine_ = std::make_unique<pc::Machine>(config);
  if (withCard) {
    card_ = std::make_unique<pc::Gf1Card>(kBasePort, memoryKb);
    pc::attachGf1(*machine_, *card_);
  }
  // The shell keeps 4B00h paragraphs for the program and gives the rest back to DOS.
  pc::Regs r;
  r.setAh(0x4A);
  r.es = machine_->dos().programPsp();
  r.bx = 0x4B00;
  machine_->intr(0x21, r);
  player_ = std::make_unique<GusPlayer>(*machine_);
  // Installed once player_ exists, because the handler reads state() through it. The card takes a
  // data write for the voice and register selected before, so both selections are remembered here.
  machine_->setPortTrace([this](uint16_t port, uint32_t value, bool isWrite, int width) {
    if (!isWrite) return;
    switch (port - kBasePort) {
      case 0x102:
        voice_ = uint8_t(value);
        break;
      case 0x103:
        register_ = uint8_t(value);
        break;
      case 0x104:
        if (width == 16 && register_ != 0x43) {
          writes_.push_back(
              {machine_->now(), state().ticksSinceStart, voice_, register_, uint16_t(value)});
        }
        break;
      case 0x105:
        if (register_ != 0x44) {
          // A byte is recorded as written, not shifted into the upper half: writing 03h gives the
          // value 03h.
          writes_.push_back(
              {machine_->now(), state().ticksSinceStart, voice_, register_, uint16_t(value)});
        }
        break;
      default:
        break;
    }
  });
}

PlayerRig::~PlayerRig() {
  // The trace uses player_ and writes_, so it goes first. The player refers to the machine and
  // goes before it; card_ is destroyed after this body and so outlives the machine it is attached
  // to.
  machine_->setPortTrace(nullptr);
  player_.reset();
  machine_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

pc::FarPtr PlayerRig::pathOf(const std::string& name) {
  // There is one buffer at 1000h:0000h, so a second call overwrites the name the first one
  // returned.
  const uint32_t at = pc::linearAddress(kPathSegment, 0);
  for (size_t i = 0; i < name.size(); ++i) machine_->poke8(uint32_t(at + i), uint8_t(name[i]));
  machine_->poke8(uint32_t(at + name.size()), 0);
  return pc::FarPtr{0, kPathSegment};
}

pc::FarPtr PlayerRig::writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  return pathOf(name);
}

FailureFlag PlayerRig::load(const std::vector<uint8_t>& bytes) {
  if (!initialised_) {
    if (player_->playerInit()) throw std::runtime_error("no card answered");
    initialised_ = true;
  }
  return player_->playerLoad(writeFile("tune.mod", bytes));
}

void PlayerRig::runTicks(uint64_t ticks) {
  // The target counts from the present tick, so calls add up: 13 and then 6 end on tick 19.
  const uint64_t target = state().ticksSinceStart + ticks;
  machine_->waitFor([&] { return state().ticksSinceStart >= target; });
}

std::vector<CardWrite> PlayerRig::writes(int voice, int reg) const {
  std::vector<CardWrite> out;
  for (const CardWrite& w : writes_) {
    if ((voice < 0 || w.voice == voice) && (reg < 0 || w.reg == reg)) out.push_back(w);
  }
  return out;
}

std::vector<uint16_t> PlayerRig::values(int voice, int reg) const {
  std::vector<uint16_t> out;
  for (const CardWrite& w : writes(voice, reg)) out.push_back(w.value);
  return out;
}

std::vector<uint8_t> PlayerRig::cardMemory(uint32_t address, uint32_t count) {
  std::vector<uint8_t> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = state().card.gusPeekByte(address + i);
  return out;
}

uint32_t PlayerRig::freeParagraphs() const { return machine_->dos().freeParagraphs(); }

}  // namespace tarv::test
