#include "fuzz/player_load_check.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "gusplayer/player.h"
#include "gusplayer/playerstate.h"
#include "platform/dos.h"

namespace tarv::fuzz {

namespace {

constexpr uint16_t kBasePort = 0x220;
constexpr int kCardMemoryKb = 256;
constexpr uint16_t kNameSegment = 0x1000;
// One second at 50 ticks a second: eight rows at the default speed with every tick's effects,
// and far more rows for a tune that sets a faster speed. Longer plays repeat the same paths.
constexpr int kTicksPlayed = 50;

// The tune file is written anew for every input: in memory (a tmpfs) where there is one, as
// a disk's file system journals each rewrite.
std::filesystem::path makeScratchDirectory() {
  std::error_code error;
  const std::filesystem::path shared = "/dev/shm";
  const std::filesystem::path parent = std::filesystem::is_directory(shared, error)
                                           ? shared
                                           : std::filesystem::temp_directory_path();
  std::string pattern = parent / "fuzz-player-load-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory for the tune");
  return pattern;
}

pc::MachineConfig configFor(const std::filesystem::path& dir) {
  pc::MachineConfig config;
  config.currentDirectory = dir.string();
  return config;
}

}  // namespace

PlayerLoadRig::PlayerLoadRig()
    : dir_(makeScratchDirectory()), machine_(configFor(dir_)), card_(kBasePort, kCardMemoryKb) {
  connect();
}

PlayerLoadRig::~PlayerLoadRig() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void PlayerLoadRig::reset() {
  machine_.reset(configFor(dir_));
  card_.reset();
  connect();
}

// The card's ports only: the sound itself is not what is checked here.
void PlayerLoadRig::connect() {
  machine_.mapPorts(kBasePort, kBasePort + 0x00F, &card_);
  machine_.mapPorts(kBasePort + 0x100, kBasePort + 0x107, &card_);
}

std::string PlayerLoadRig::run(std::span<const uint8_t> bytes) {
  const std::filesystem::path file = dir_ / "tune.mod";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    return {};
  }

  pc::Machine& m = machine_;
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

std::string checkPlayerLoad(std::span<const uint8_t> bytes) {
  PlayerLoadRig rig;
  return rig.run(bytes);
}

namespace {

uint32_t at(std::span<const uint8_t> file, size_t offset) {
  return offset < file.size() ? file[offset] : 0;
}
uint32_t bigEndian16(std::span<const uint8_t> file, size_t offset) {
  return (at(file, offset) << 8) | at(file, offset + 1);
}
uint32_t littleEndian16(std::span<const uint8_t> file, size_t offset) {
  return at(file, offset) | (at(file, offset + 1) << 8);
}
uint32_t littleEndian32(std::span<const uint8_t> file, size_t offset) {
  return littleEndian16(file, offset) | (littleEndian16(file, offset + 2) << 16);
}
void put(std::span<uint8_t> file, size_t offset, uint8_t value) {
  if (offset < file.size()) file[offset] = value;
}

// The layouts as the loaders read them (gusplayer/loaders.cpp).
constexpr size_t kModHeaderBytes = 1084;
constexpr uint32_t kModSamples = 31;
constexpr uint32_t kCardSamples = 31;  // an MTM's samples past these are skipped in the file
constexpr uint32_t kCardBytes = uint32_t(kCardMemoryKb) * 1024;

// Where a MOD's sample data starts, or 0 when no loader would get that far.
size_t modSampleData(std::span<const uint8_t> file) {
  static constexpr std::pair<const char*, uint32_t> kSignatures[] = {
      {"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"OCTA", 8}, {"FLT8", 8}, {"16CH", 16}};
  uint32_t channels = 0;
  for (const auto& [text, count] : kSignatures) {
    bool same = true;
    for (size_t i = 0; i < 4; ++i) same = same && at(file, 1080 + i) == uint8_t(text[i]);
    if (same) channels = count;
  }
  if (channels == 0) return 0;
  const uint32_t lastScanned = std::min<uint32_t>(at(file, 950), 127);
  uint32_t highest = 0;
  for (uint32_t i = 0; i <= lastScanned; ++i) highest = std::max(highest, at(file, 952 + i));
  return kModHeaderBytes + size_t(highest + 1) * 64 * channels * 4;
}

size_t mtmSampleData(std::span<const uint8_t> file, uint32_t samples) {
  return 66 + size_t(samples) * 37 + 128 + size_t(littleEndian16(file, 24)) * 192 +
         size_t(at(file, 26) + 1) * 64 + littleEndian16(file, 28);
}

}  // namespace

// The bytes of a sample that go to the card, as the loaders place it: a looped sample up to
// its loop's end, pulled back to the sample's end; none when it cannot fit on the card.
uint32_t cardBytesOf(uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped) {
  loopEnd = std::min(loopEnd, length);
  if (looped && loopStart >= loopEnd) looped = false;
  const uint32_t used = looped ? loopEnd : length;
  return used > kCardBytes ? 0 : used;
}

bool fitSamplesToFile(std::span<uint8_t> file, uint32_t slack) {
  const bool mtm = at(file, 0) == 'M' && at(file, 1) == 'T' && at(file, 2) == 'M';
  const uint32_t mtmSamples = at(file, 30);
  const size_t dataStart = mtm ? mtmSampleData(file, mtmSamples) : modSampleData(file);
  if (dataStart == 0) return false;
  uint64_t budget = (file.size() > dataStart ? file.size() - dataStart : 0) + uint64_t(slack);
  bool changed = false;
  const uint32_t samples = mtm ? std::min(mtmSamples, kCardSamples) : kModSamples;
  for (uint32_t i = 0; i < samples; ++i) {
    // A shorter length shortens what goes to the card, a looped sample's too (its loop end is
    // pulled back to the length).
    uint32_t length, used;
    size_t field;
    uint32_t unit;  // file bytes of the length field's unit a card byte stands for
    if (mtm) {
      const size_t record = 66 + 37 * size_t(i);
      field = record + 22;
      unit = (at(file, record + 36) & 1) ? 2 : 1;  // 16-bit data keeps its high bytes
      length = littleEndian32(file, field) / unit;
      const uint32_t loopStart = littleEndian32(file, record + 26) / unit;
      const uint32_t loopEnd = littleEndian32(file, record + 30) / unit;
      used = cardBytesOf(length, loopStart, loopEnd, loopStart != 0 || loopEnd > 2);
    } else {
      const size_t header = 20 + 30 * size_t(i);
      field = header + 22;
      unit = 1;
      length = bigEndian16(file, field) * 2;
      const uint32_t loopStart = bigEndian16(file, header + 26) * 2;
      const uint32_t loopLength = bigEndian16(file, header + 28) * 2;
      used =
          cardBytesOf(length, loopStart, loopStart + loopLength, loopStart != 0 || loopLength > 2);
    }
    if (used <= budget) {
      budget -= used;
      continue;
    }
    const auto fitted = uint32_t(budget);
    if (mtm) {
      const uint32_t bytes = fitted * unit;
      for (size_t k = 0; k < 4; ++k) put(file, field + k, uint8_t(bytes >> (8 * k)));
    } else {
      put(file, field, uint8_t(fitted / 2 >> 8));
      put(file, field + 1, uint8_t(fitted / 2));
    }
    budget -= mtm ? fitted : fitted / 2 * 2;
    changed = true;
  }
  return changed;
}

}  // namespace tarv::fuzz
