#include "fuzz/player_load_check.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "gusplayer/player.h"
#include "gusplayer/playerstate.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/machine.h"

namespace tarv::fuzz {

namespace {

constexpr uint16_t kBasePort = 0x220;
constexpr uint16_t kNameSegment = 0x1000;
// One second at 50 ticks a second: eight rows at the default speed with every tick's effects,
// and far more rows for a tune that sets a faster speed. Longer plays repeat the same paths.
constexpr int kTicksPlayed = 50;

// One scratch directory for the process, removed at its end.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    dir = std::filesystem::temp_directory_path() / ("fuzz-player-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

std::string checkPlayerLoad(std::span<const uint8_t> bytes) {
  static const Scratch scratch;
  const std::filesystem::path file = scratch.dir / "tune.mod";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    return {};
  }

  pc::MachineConfig config;
  config.currentDirectory = scratch.dir.string();
  pc::Machine m(config);
  // The card's ports only: the sound itself is not what is checked here.
  pc::Gf1Card card(kBasePort, 256);
  m.mapPorts(kBasePort, kBasePort + 0x00F, &card);
  m.mapPorts(kBasePort + 0x100, kBasePort + 0x107, &card);
  pc::Regs r;
  r.setAh(0x4A);
  r.es = m.dos().programPsp();
  r.bx = 0x4B00;
  m.intr(0x21, r);
  const char name[] = "tune.mod";
  for (size_t i = 0; i < sizeof name; ++i) {
    m.poke8(pc::linearAddress(kNameSegment, uint16_t(i)), uint8_t(name[i]));
  }

  std::string fault;
  m.run([&] {
    GusPlayer player(m);
    if (player.playerInit()) {
      fault = "no card answered";
      return;
    }
    const uint32_t freeBefore = m.dos().freeParagraphs();
    const bool failed = player.playerLoad(pc::FarPtr{0, kNameSegment});
    if (m.dos().openFileCount() != 0) {
      fault = "the tune file was left open";
      return;
    }
    if (!failed) {
      player.playerStart(0);
      const uint64_t target = player.state().ticksSinceStart + kTicksPlayed;
      m.waitFor([&] { return player.state().ticksSinceStart >= target; });
      player.playerStop();
    }
    player.playerFree();
    if (m.dos().freeParagraphs() != freeBefore) fault = "DOS memory was not given back";
    if (m.dos().largestFreeBlock() == 0) fault = "the memory chain is broken";
  });
  return fault;
}

}  // namespace tarv::fuzz
