#include "tests/support/player_rig.h"

#include <fstream>
#include <stdexcept>

#include "platform/dos.h"

namespace tarv::testing {

PlayerRig::PlayerRig(int memoryKb, bool withCard)
    : rig_({.purpose = "gusplayer", .gusCard = withCard, .gusMemoryKb = memoryKb}) {
  rig_.keepProgramBlock();
  player_ = std::make_unique<GusPlayer>(machine());
  machine().setPortTrace([this](uint16_t port, uint32_t value, bool isWrite, int width) {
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
              {machine().now(), state().ticksSinceStart, voice_, register_, uint16_t(value)});
        }
        break;
      case 0x105:
        if (register_ != 0x44) {
          writes_.push_back(
              {machine().now(), state().ticksSinceStart, voice_, register_, uint16_t(value)});
        }
        break;
      default:
        break;
    }
  });
}

PlayerRig::~PlayerRig() {
  machine().setPortTrace(nullptr);
  player_.reset();
}

pc::FarPtr PlayerRig::pathOf(const std::string& name) { return rig_.placeName(name, kPathSegment); }

pc::FarPtr PlayerRig::writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  rig_.writeFile(name, bytes);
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
  const uint64_t target = state().ticksSinceStart + ticks;
  machine().waitFor([&] { return state().ticksSinceStart >= target; });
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

uint32_t PlayerRig::freeParagraphs() const { return rig_.machine().dos().freeParagraphs(); }

}  // namespace tarv::testing
