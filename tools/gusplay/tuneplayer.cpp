#include "tools/gusplay/tuneplayer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "gusplayer/player.h"
#include "host/common/stop_signals.h"
#include "platform/audio/timeline.h"
#include "platform/dos.h"
#include "platform/gf1.h"

namespace gusplay {

namespace {

constexpr uint16_t kNameSegment = 0x1000;  // inside the program's own block
constexpr uint16_t kProgramParagraphs = 0x4B00;
constexpr pc::Time kFlushInterval = 100 * pc::kPicosPerMilli;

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

// Loader failures that say the file is no module the player knows, rather than that the
// machine could not take it.
bool notAModule(const std::string& why) {
  return why.starts_with("no MOD signature") || why.starts_with("the file ends inside");
}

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

std::string whyUnplayable(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return "no such file";
  if (fs::is_directory(status)) return "a directory, not a module";
  if (!fs::is_regular_file(status)) return "not a regular file";
  // The player hands the file's name to the machine's DOS, which opens it in its directory.
  if (const std::string why = pc::Dos::whyNameRefused(dosNameOf(file)); !why.empty())
    return "DOS cannot take that name: " + why;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string("cannot be read (") + std::strerror(errno) + ")";
  // The player opens its tunes for reading and writing, as the reader does; DOS refuses that
  // for a read-only file, and the machine's DOS takes a file without write permission so.
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    return "read-only, and the player opens its tunes for reading and writing";
  return {};
}

void jumpOrder(tarv::GusPlayerState& s, int delta) {
  const int length = std::max<int>(s.song.songLength, 1);
  const int current = s.song.orderPosition >= length ? 0 : s.song.orderPosition;
  const int target = ((current + delta) % length + length) % length;
  // The next row advance steps from the end of the position before the target to its start.
  s.song.orderPosition = uint16_t(target - 1);
  s.song.rowOffset = s.song.patternSize;
}

namespace {

// As the reader does at start: keeps the program's block, gives the rest back to DOS, then
// has the player find the card and load the tune. Returns why it could not, or empty.
std::string loadTune(pc::Machine& m, tarv::GusPlayer& player, const std::string& file) {
  pc::Regs r;
  r.setAh(0x4A);
  r.es = m.dos().programPsp();
  r.bx = kProgramParagraphs;
  m.intr(0x21, r);

  const std::string name = dosNameOf(file);
  const uint32_t at = pc::linearAddress(kNameSegment, 0);
  for (size_t i = 0; i < name.size() && i < 255; ++i) m.poke8(uint32_t(at + i), uint8_t(name[i]));
  m.poke8(uint32_t(at + std::min<size_t>(name.size(), 255)), 0);

  tarv::GusPlayerState& s = player.state();
  if (player.playerInit()) return "no GUS card answered";
  if (player.playerLoad(pc::FarPtr{0, kNameSegment})) {
    const std::string why = s.loadFailure ? s.loadFailure : "the tune could not be loaded";
    return notAModule(why) ? "not a module: " + why : why;
  }
  return {};
}

// How long the play goes on from the first row: the song's end or the time asked for,
// whichever comes first; 0 for no end.
pc::Time playTime(const TuneOptions& options) {
  const pc::Time asked =
      options.seconds > 0 ? pc::Time(options.seconds * double(pc::kPicosPerSecond)) : 0;
  if (options.songLength > 0 && (asked == 0 || options.songLength < asked))
    return options.songLength;
  return asked;
}

// The output frame that sounds at `t`: the machine's audio starts at time 0 at the output
// rate.
uint64_t outputFrameAt(pc::Time t) {
  return uint64_t(__int128(t) * pc::AudioTimeline::kOutputRate / pc::kPicosPerSecond);
}

// Watches the rows for the song's end (see SongLength): the rows of the current pass with
// the state each was played in.
class SongEndWatch {
 public:
  // True when the row about to play comes back to one of this pass; it starts the next.
  bool comesBack(const tarv::GusPlayerState& s) {
    std::string key;
    auto put = [&key](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) key.push_back(char(value >> (8 * i)));
    };
    put(s.song.orderPosition, 2);
    put(s.song.rowOffset, 2);
    // A channel's loop record counts only while its loop runs: once it has ended (counter 0)
    // the next E60 writes it anew, so the rows it names no longer lead anywhere.
    for (int k = 0; k < s.song.channelCount; ++k) {
      const tarv::ChannelState& ch = s.channels[k];
      put(ch.loopCounter, 1);
      if (ch.loopCounter != 0) {
        put(ch.loopRowOffset, 2);
        put(ch.loopOrderPosition, 1);
      }
    }
    if (played_.insert(key).second) return false;
    played_.clear();
    played_.insert(std::move(key));
    return true;
  }

 private:
  std::unordered_set<std::string> played_;
};

// The player takes a sample's pitch from the period table alone, as the reader's does: a
// finetune the module gives its samples is kept and not heard.
std::string finetuneNote(const tarv::LoadedSong& song) {
  const auto carrying = std::count_if(song.instruments.begin(), song.instruments.end(),
                                      [](const tarv::Instrument& r) { return r.finetune != 0; });
  if (carrying == 0) return {};
  return std::to_string(carrying) + (carrying == 1 ? " sample carries" : " samples carry") +
         " finetune, which this player does not apply";
}

// "1:23.456 (83.456 s)", with hours from an hour on: "1:02:03.456 (3723.456 s)".
std::string clockText(pc::Time t) {
  const int64_t ms = (t + pc::kPicosPerMilli / 2) / pc::kPicosPerMilli;
  const auto minutes = static_cast<long long>(ms / 60000);
  char clock[32];
  if (minutes >= 60) {
    std::snprintf(clock, sizeof clock, "%lld:%02lld", minutes / 60, minutes % 60);
  } else {
    std::snprintf(clock, sizeof clock, "%lld", minutes);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s:%02lld.%03lld (%lld.%03lld s)", clock,
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000),
                static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace

std::string playTune(pc::Machine& m, const TuneOptions& options, std::ostream& out,
                     std::ostream& progressOut, PlayingTune* playing) {
  tarv::GusPlayer player(m);
  tarv::GusPlayerState& s = player.state();
  if (std::string failure = loadTune(m, player, options.file); !failure.empty()) return failure;
  if (const std::string note = finetuneNote(s.song); !note.empty()) progressOut << note << '\n';
  Progress progress(progressOut);
  tarv::RowEvent lastRow{};
  std::optional<pc::Time> firstRow;
  const pc::Time length = playTime(options);
  // However the run ends (its time up, the window closed, a stop signal), the progress line
  // is finished with a newline and the window lets go of the player.
  struct Finish {
    Progress& progress;
    const tarv::RowEvent& lastRow;
    tarv::GusPlayerState& s;
    std::ostream& out;
    bool shown;
    PlayingTune* playing;
    ~Finish() {
      if (playing) playing->player = nullptr;
      s.onRow = nullptr;
      if (!shown) return;
      progress.show(lastRow, s.song.songLength, true);
      out << '\n' << std::flush;
    }
  } finish{progress, lastRow, s, progressOut, options.progress, playing};
  s.onRow = [&](const tarv::RowEvent& e) {
    if (!firstRow) {
      firstRow = m.now();
      if (playing) playing->firstRow = firstRow;
    }
    // The row at the end is the next one's start, played no more: its handler runs whole.
    if (length > 0 && m.now() - *firstRow >= length) return;
    lastRow = e;
    if (options.trace) out << traceLine(e, m.now() - *firstRow) << '\n';
    if (options.progress) progress.show(e, s.song.songLength);
  };
  player.playerStart(0);
  if (playing) playing->player = &s;
  // The time counts from the first row, one timer tick after the start.
  while (!firstRow) m.waitUntil(m.now() + pc::kPicosPerMilli);
  if (length > 0) {
    m.waitUntil(*firstRow + length);
  } else {
    for (;;) m.waitUntil(m.now() + pc::kPicosPerSecond);
  }
  player.playerStop();
  player.playerFree();
  return {};
}

std::string renderTune(const TuneOptions& options, const FrameSink& sink, std::ostream& out,
                       std::ostream& progress, int* stopSignal) {
  pc::Machine machine(machineConfigFor(options.file));
  const std::unique_ptr<pc::Gf1Card> card = host::makeGusCard(options.card);
  if (card) pc::attachGf1(machine, *card);
  struct {
    std::string failure;
    int stopSignal = 0;
    uint32_t flushes = 0;
    uint64_t framesSeen = 0;
  } result;
  PlayingTune playing;
  const pc::Time length = playTime(options);
  // What is handed on: the frames from the first row on (the load before it takes its
  // virtual time, silent), up to the end of the time played.
  auto handOn = [&](std::span<const int16_t> frames) {
    const uint64_t from = result.framesSeen;
    const uint64_t count = frames.size() / 2;
    result.framesSeen += count;
    if (!playing.firstRow) return;
    const uint64_t start = std::max(from, outputFrameAt(*playing.firstRow));
    const uint64_t end = length > 0
                             ? std::min(from + count, outputFrameAt(*playing.firstRow + length))
                             : from + count;
    if (start < end) sink(frames.subspan(2 * (start - from), 2 * (end - start)));
  };
  // The sound goes to a file, not to a device that waits for it: blocks of 100 ms cost less
  // than the timeline's usual 10 ms (the same frames either way). Every other flush (200 ms of
  // sound, a fraction of a millisecond of a render) is where a stop signal is taken: asking
  // for one is a system call, too dear for every flush.
  machine.audio().setFlushInterval(kFlushInterval);
  machine.audio().setSink([&](std::span<const int16_t> frames) {
    handOn(frames);
    if (machine.programRunning() && !result.stopSignal && ++result.flushes % 2 == 0 &&
        (result.stopSignal = host::takeStopSignal()) != 0)
      machine.terminate(pc::RunEnded::Why::HostStop, 0);
  });
  const pc::RunEnded ended =
      machine.run([&] { result.failure = playTune(machine, options, out, progress, &playing); });
  // The output's filter hands out a frame only once the sound a little after it is known:
  // the silence after the stop finishes the last frames of the time played.
  if (length > 0 && !result.stopSignal && ended.why == pc::RunEnded::Why::Exit)
    machine.waitUntil(machine.now() + kFlushInterval);
  machine.audio().flush();
  machine.audio().setSink(nullptr);
  if (options.outputCounts) *options.outputCounts = machine.audio().outputCounts();
  if (result.failure.empty() && ended.why != pc::RunEnded::Why::Exit && !result.stopSignal)
    result.failure = "the run ended early";
  if (stopSignal) *stopSignal = result.stopSignal;
  return result.failure;
}

std::string measureSong(const TuneOptions& options, int loops, SongLength& song) {
  song = SongLength{};
  song.passes = loops;
  pc::Machine machine(machineConfigFor(options.file));
  const std::unique_ptr<pc::Gf1Card> card = host::makeGusCard(options.card);
  // The card's ports without its sound: the player and its time are the same.
  if (card) pc::mapGf1Ports(machine, *card);
  const pc::Time limit = options.seconds > 0
                             ? pc::Time(options.seconds * double(pc::kPicosPerSecond))
                             : pc::Time(kSongSearchHours * 3600 * double(pc::kPicosPerSecond));
  std::string failure;
  const pc::RunEnded ended = machine.run([&] {
    tarv::GusPlayer player(machine);
    tarv::GusPlayerState& s = player.state();
    failure = loadTune(machine, player, options.file);
    if (!failure.empty()) return;
    SongEndWatch watch;
    std::optional<pc::Time> firstRow;
    tarv::RowEvent previous{};
    int passes = 0;
    s.onRow = [&](const tarv::RowEvent& e) {
      if (!firstRow) firstRow = machine.now();
      if (passes < loops && watch.comesBack(s)) {
        if (passes == 0) {
          song.lastRow = previous;
          song.returnsTo = e;
          song.firstPass = machine.now() - *firstRow;
        }
        if (++passes == loops) {
          song.found = true;
          song.length = machine.now() - *firstRow;
        }
      }
      previous = e;
    };
    player.playerStart(0);
    while (!song.found && (!firstRow || machine.now() - *firstRow < limit))
      machine.waitUntil(machine.now() + pc::kPicosPerSecond);
    s.onRow = nullptr;
    player.playerStop();
    player.playerFree();
  });
  if (failure.empty() && ended.why != pc::RunEnded::Why::Exit) failure = "the run ended early";
  return failure;
}

std::string describeSong(const SongLength& song) {
  if (!song.found) return "the song does not come back to a row it played in the time looked at";
  std::ostringstream text;
  text << "song length " << clockText(song.firstPass) << ": after position "
       << song.lastRow.orderPosition << " row " << song.lastRow.row << " it comes back to position "
       << song.returnsTo.orderPosition << " row " << song.returnsTo.row;
  if (song.passes > 1) text << "; " << song.passes << " passes " << clockText(song.length);
  return text.str();
}

}  // namespace gusplay
