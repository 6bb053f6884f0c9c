#include "tools/gusplay/tuneplayer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "gusplayer/player.h"
#include "platform/audio.h"
#include "platform/dos.h"

namespace gusplay {

namespace {

constexpr uint16_t kNameSegment = 0x1000;  // inside the program's own block
constexpr uint16_t kProgramParagraphs = 0x4B00;

// The progress line, at most ten times a second of wall time.
class Progress {
 public:
  explicit Progress(std::ostream& out) : out_(out) {}
  void show(const tarv::RowEvent& e, uint16_t songLength, bool force = false) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    out_ << "\rposition " << e.orderPosition << "/" << songLength << "  pattern " << int(e.pattern)
         << "  row " << e.row << "    " << std::flush;
  }

 private:
  std::ostream& out_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

std::string traceLine(const tarv::RowEvent& row, pc::Time sinceFirstRow) {
  // Milliseconds, rounded to the nearest.
  const int64_t ms = (sinceFirstRow + pc::kPicosPerMilli / 2) / pc::kPicosPerMilli;
  char time[32];
  std::snprintf(time, sizeof time, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  std::ostringstream line;
  line << "time " << time << " tick " << row.tick << " position " << row.orderPosition
       << " pattern " << int(row.pattern) << " row " << row.row;
  return line.str();
}

pc::MachineConfig machineConfigFor(const std::string& file) {
  pc::MachineConfig config;
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  config.currentDirectory = parent.empty() ? "." : parent.string();
  return config;
}

std::string dosNameOf(const std::string& file) {
  return std::filesystem::path(file).filename().string();
}

std::string playTune(pc::Machine& m, const TuneOptions& options, std::ostream& out,
                     std::ostream& progressOut) {
  // As the reader does at start: keep the program's block, give the rest back to DOS.
  pc::Regs r;
  r.setAh(0x4A);
  r.es = m.dos().programPsp();
  r.bx = kProgramParagraphs;
  m.intr(0x21, r);

  const std::string name = dosNameOf(options.file);
  const uint32_t at = pc::linearAddress(kNameSegment, 0);
  for (size_t i = 0; i < name.size() && i < 255; ++i) m.poke8(uint32_t(at + i), uint8_t(name[i]));
  m.poke8(uint32_t(at + std::min<size_t>(name.size(), 255)), 0);

  tarv::GusPlayer player(m);
  tarv::GusPlayerState& s = player.state();
  if (player.playerInit()) return "no GUS card answered";
  if (player.playerLoad(pc::FarPtr{0, kNameSegment})) {
    return s.loadFailure ? s.loadFailure : "the tune could not be loaded";
  }
  Progress progress(progressOut);
  tarv::RowEvent lastRow{};
  std::optional<pc::Time> firstRow;
  s.onRow = [&](const tarv::RowEvent& e) {
    lastRow = e;
    if (!firstRow) firstRow = m.now();
    if (options.trace) out << traceLine(e, m.now() - *firstRow) << '\n';
    if (options.progress) progress.show(e, s.song.songLength);
  };
  player.playerStart(0);
  if (options.seconds > 0) {
    m.waitUntil(m.now() + pc::Time(options.seconds * double(pc::kPicosPerSecond)));
  } else {
    for (;;) m.waitUntil(m.now() + pc::kPicosPerSecond);
  }
  player.playerStop();
  player.playerFree();
  s.onRow = nullptr;
  if (options.progress) {
    progress.show(lastRow, s.song.songLength, true);
    progressOut << '\n';
  }
  return {};
}

std::string renderTune(const TuneOptions& options, const FrameSink& sink, std::ostream& out,
                       std::ostream& progress) {
  pc::Machine machine(machineConfigFor(options.file));
  std::unique_ptr<pc::Gf1Card> card;
  if (options.card.present) {
    card = std::make_unique<pc::Gf1Card>(options.card.basePort, options.card.memoryKb);
    pc::attachGf1(machine, *card);
  }
  machine.audio().setSink(sink);
  std::string failure;
  const pc::RunEnded ended =
      machine.run([&] { failure = playTune(machine, options, out, progress); });
  machine.audio().flush();
  machine.audio().setSink(nullptr);
  if (failure.empty() && ended.why != pc::RunEnded::Why::Exit) failure = "the run ended early";
  return failure;
}

}  // namespace gusplay
