#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "gusplayer/playerstate.h"
#include "host/common/player_overlay.h"
#include "tests/support/files.h"
#include "tests/support/machine_rig.h"
#include "tools/gusplay/batch.h"
#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/description.h"
#include "tools/modwriter/modwriter.h"

namespace {

namespace fs = std::filesystem;

using tarv::testing::readFile;

// Two orders of a looped lead and a drum, long enough to be playing at any moment.
void writeFixture(const fs::path& path) {
  const std::vector<uint8_t> bytes = modwriter::buildFromDescription(R"(
    mod M.K.
    title overlay check
    sample 1 pad
    sample 2 kick
    order 0 1 0
    cell 0 0 0 C-2 01
    cell 0 0 1 C-1 02
    cell 1 0 0 G-2 01 C20
    cell 1 0 1 C-1 02
  )");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Result {
  int status;
  std::string errors;
};

Result runGusplay(const fs::path& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.string() + "' && '" GUSPLAY_EXE "' " + arguments +
                              " </dev/null 2>errors.txt >/dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "errors.txt")};
}

TEST(Gusplay, NamesTheRealReasonAndExitsNonZero) {
  const tarv::testing::ScratchDirectory scratch("gusplay-errors");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  std::ofstream(dir / "notes.txt") << "not a module at all, but long enough to be read as one\n";
  fs::create_directories(dir / "folder.mod");
  std::string xm = "Extended Module: an xm named as a mod\x1a";
  xm.resize(400, '\0');
  std::ofstream(dir / "xm.mod", std::ios::binary) << xm;
  // Names the machine's DOS cannot open, whatever its directory holds.
  writeFixture(dir / "a:b.mod");
  writeFixture(dir / "a\\b.mod");
  const std::string longName = std::string(130, 'x') + ".mod";
  writeFixture(dir / longName);
  const std::string longCase =
      longName + ": DOS cannot take that name: 134 characters, past the 128";
  struct Case {
    const char* arguments;
    int status;
    const char* mention;
  };
  const Case cases[] = {
      {"missing.mod", 1, "missing.mod: no such file"},
      {"folder.mod", 1, "folder.mod: a directory"},
      {"notes.txt --wav out.wav --seconds 1", 1, "notes.txt: not a module: no MOD signature"},
      {"xm.mod --wav out.wav", 1,
       "xm.mod: an XM module (FastTracker 2), which this player does not play\n"},
      {"tune.mod --seconds -1", 2, "--seconds: must be a number above 0, not -1"},
      {"tune.mod --seconds 0", 2, "--seconds: must be a number above 0, not 0"},
      {"tune.mod --seconds 99999999", 2, "--seconds: Value 99999999 not in range"},
      {"tune.mod --seconds 1e12", 2, "--seconds: Value 1e12 not in range"},
      {"tune.mod --seconds nan", 2, "--seconds: must be a finite number, not nan"},
      {"tune.mod --seconds inf", 2, "--seconds: must be a finite number, not inf"},
      {"tune.mod --gus-gain nan", 2, "--gus-gain: must be a finite number, not nan"},
      {"tune.mod --gus-gain inf", 2, "--gus-gain: must be a finite number, not inf"},
      {"tune.mod --gus-gain -inf", 2, "--gus-gain: must be a finite number, not -inf"},
      {"tune.mod --gus 300", 2, "300"},
      {"tune.mod --loud", 2, "--loud"},
      {"", 2, "FILE is required"},
      {"a:b.mod --wav out.wav", 1, "a:b.mod: DOS cannot take that name: a drive or directory"},
      {"'a\\b.mod' --wav out.wav", 1, "a\\b.mod: DOS cannot take that name: a drive or"},
      {longName.c_str(), 1, longCase.c_str()},
      {"tune.mod tune.mod", 2, "one FILE at a time, or --out-dir DIR to render many"},
      {"tune.mod --format flac", 2, "--format requires --out-dir"},
      {"tune.mod -j 2", 2, "--jobs requires --out-dir"},
      {"tune.mod --out-dir o -j 0", 2, "--jobs: must be a whole number above 0, not 0"},
      {"tune.mod --out-dir o --format mp3", 2, "--format: Check mp3 value in {"},
      {"tune.mod --out-dir o --wav x.wav", 2, "--out-dir excludes --wav"},
      {"tune.mod --out-dir tune.mod", 1, "tune.mod: not a folder to write into"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = runGusplay(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_NE(r.errors.find(c.mention), std::string::npos) << r.errors;
  }
  EXPECT_EQ(runGusplay(dir, "tune.mod --wav out.wav --seconds 1").status, 0);
  // The player opens a tune for reading and writing, so a read-only file is refused, and one
  // that cannot be read at all says so (root reads everything).
  fs::permissions(dir / "tune.mod", fs::perms::owner_read);
  const Result readOnly = runGusplay(dir, "tune.mod --wav out.wav --seconds 1");
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_NE(readOnly.errors.find("tune.mod: read-only"), std::string::npos) << readOnly.errors;
  if (geteuid() != 0) {
    fs::permissions(dir / "tune.mod", fs::perms::none);
    const Result r = runGusplay(dir, "tune.mod --wav out.wav --seconds 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("tune.mod: cannot be read"), std::string::npos) << r.errors;
  }
}

// A WAV named as the module it plays, or as another name of it, would truncate the module
// before the player read it: the run is refused and the module kept.
TEST(Gusplay, RefusesAWavThatIsTheModule) {
  const tarv::testing::ScratchDirectory scratch("gusplay-same");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  const std::string module = readFile(dir / "tune.mod");
  fs::create_hard_link(dir / "tune.mod", dir / "hard.wav");
  fs::create_symlink("tune.mod", dir / "soft.wav");
  struct Case {
    const char* arguments;
    const char* mention;
  };
  const Case cases[] = {
      {"tune.mod --wav tune.mod", "tune.mod: is one of the run's inputs;"},
      {"tune.mod --wav ./tune.mod", "./tune.mod: is one of the run's inputs;"},
      {"tune.mod --wav hard.wav", "hard.wav: is one of the run's inputs (tune.mod)"},
      {"tune.mod --wav soft.wav", "soft.wav: is one of the run's inputs (tune.mod)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = runGusplay(dir, std::string(c.arguments) + " --seconds 1");
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.errors.find(std::string("tarvendel-gusplay: ") + c.mention), std::string::npos)
        << r.errors;
    EXPECT_EQ(readFile(dir / "tune.mod"), module);
  }
  EXPECT_EQ(runGusplay(dir, "tune.mod --wav new.wav --seconds 1").status, 0);
}

// An output named .flac is FLAC: it decodes whole (flac -t checks every frame and the MD5
// of the samples), and its TITLE is the module's title; any other name is a WAV.
TEST(Gusplay, AFlacOutputDecodesWithTheModulesTitle) {
  const tarv::testing::ScratchDirectory scratch("gusplay-flac");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  ASSERT_EQ(runGusplay(dir, "tune.mod --wav out.FLAC --seconds 1").status, 0);
  ASSERT_EQ(runGusplay(dir, "tune.mod --wav out.wav --seconds 1").status, 0);
  EXPECT_EQ(readFile(dir / "out.FLAC").substr(0, 4), "fLaC");
  EXPECT_EQ(readFile(dir / "out.wav").substr(0, 4), "RIFF");
  const std::string check = "cd '" + dir.string() +
                            "' && flac -s -t out.FLAC 2>flac.txt && metaflac --export-tags-to=- "
                            "out.FLAC >tags.txt && flac -s -d -f -o decoded.wav out.FLAC";
  EXPECT_EQ(std::system(check.c_str()), 0) << readFile(dir / "flac.txt");
  EXPECT_EQ(readFile(dir / "tags.txt"), "TITLE=overlay check\n");
  // The very samples the WAV holds.
  EXPECT_EQ(readFile(dir / "decoded.wav").substr(44), readFile(dir / "out.wav").substr(44));
}

// Many files at once: each output is what a render of that file alone gives (the machines
// share nothing, however many run at once), a file that fails and one whose output another
// file takes are named in the summary, and the rest are rendered all the same.
TEST(Gusplay, ABatchRendersEachFileAsItsOwnRenderDoes) {
  const tarv::testing::ScratchDirectory scratch("gusplay-batch");
  const fs::path& dir = scratch.path();
  const char* notes[] = {"C-2", "E-2", "G-2"};
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> bytes = modwriter::buildFromDescription(
        std::string("mod M.K.\ntitle batch\nsample 1 pad\nsample 2 kick\norder 0 0\n") +
        "cell 0 0 0 " + notes[i] + " 01\ncell 0 4 1 C-1 02\n");
    std::ofstream(dir / ("t" + std::to_string(i) + ".mod"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::ofstream(dir / "notes.mod") << "not a module at all, but long enough to be read as one\n";
  fs::create_directories(dir / "sub");
  fs::copy_file(dir / "t0.mod", dir / "sub" / "t0.mod");
  const Result r =
      runGusplay(dir, "--out-dir out -j 3 --seconds 2 t0.mod t1.mod notes.mod t2.mod sub/t0.mod");
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_NE(r.errors.find("5 files: 3 rendered into out, 2 failed"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("\n  notes.mod: not a module: no MOD signature"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("\n  out/t0.wav: is the output of t0.mod as well"), std::string::npos)
      << r.errors;
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.wav"));
  std::set<std::string> distinct;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "t" + std::to_string(i);
    SCOPED_TRACE(name);
    ASSERT_EQ(runGusplay(dir, name + ".mod --seconds 2 --wav alone.wav").status, 0);
    const std::string batch = readFile(dir / "out" / (name + ".wav"));
    EXPECT_GT(batch.size(), 44u + 48000 * 4);
    EXPECT_TRUE(batch == readFile(dir / "alone.wav"));
    distinct.insert(batch);
  }
  EXPECT_EQ(distinct.size(), 3u);  // three tunes, not one thrice
  // As FLAC, and all well: status 0.
  const Result flac = runGusplay(dir, "--out-dir flac --format flac --seconds 1 t0.mod t1.mod");
  EXPECT_EQ(flac.status, 0) << flac.errors;
  EXPECT_NE(flac.errors.find("2 files: 2 rendered into flac, 0 failed"), std::string::npos)
      << flac.errors;
  for (const char* name : {"t0.flac", "t1.flac"})
    EXPECT_EQ(readFile(dir / "flac" / name).substr(0, 4), "fLaC") << name;
}

// A stop signal ends every render at work, not only the one that took it; no file is
// started after it, and the status is the signal's.
TEST(Gusplay, AStopSignalEndsEveryRenderOfABatch) {
  const tarv::testing::ScratchDirectory scratch("gusplay-batch-stop");
  const fs::path& dir = scratch.path();
  for (const char* name : {"a.mod", "b.mod", "c.mod"}) writeFixture(dir / name);
  // Two renders no machine finishes (the song played on, for a million seconds), stopped once
  // both files hold sound.
  const std::string command =
      "cd '" + dir.string() + "' && ulimit -f 131072 && { '" + GUSPLAY_EXE +
      "' --out-dir out -j 2 --loops 0 --seconds 1000000 a.mod b.mod c.mod 2>errors.txt & "
      "until [ \"$(stat -c %s out/a.wav 2>/dev/null || echo 0)\" -gt 100000 ] && "
      "[ \"$(stat -c %s out/b.wav 2>/dev/null || echo 0)\" -gt 100000 ]; do sleep 0.01; done; "
      "kill -INT $!; wait $!; }";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  const std::string errors = readFile(dir / "errors.txt");
  EXPECT_NE(errors.find("3 files: 0 rendered into out, 2 failed, 1 not started"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("a.mod: stopped by a signal"), std::string::npos) << errors;
  EXPECT_NE(errors.find("b.mod: stopped by a signal"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(dir / "out" / "c.wav"));
}

// The progress bar's line: the files done as a bar and a count, the failures, the time left
// from the pace of the files rendered (a failure is no measure), the files at work, cut to
// the terminal's width.
TEST(Gusplay, TheBatchProgressLineSaysWhereTheRunStands) {
  using std::chrono::seconds;
  struct Case {
    gusplay::BatchState state;
    size_t width;
    const char* line;
  };
  const Case cases[] = {
      {{10, 0, 0, {"a.mod", "b.mod"}, seconds(3)},
       200,
       "[....................] 0/10 files  a.mod, b.mod"},
      {{10, 5, 0, {"f.mod"}, seconds(30)},
       200,
       "[##########..........] 5/10 files, 0:30 left  f.mod"},
      {{10, 4, 2, {"x.mod"}, seconds(20)},
       200,
       "[########............] 4/10 files, 2 failed, 1:00 left  x.mod"},
      {{4, 1, 0, {}, seconds(4000)}, 200, "[#####...............] 1/4 files, 3:20:00 left"},
      {{2, 2, 1, {}, seconds(9)}, 200, "[####################] 2/2 files, 1 failed"},
      {{10, 5, 0, {"f.mod"}, seconds(30)}, 24, "[##########..........] 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(gusplay::progressLine(c.state, c.width), c.line);
}

// Without a display the player names itself and its own way to run without one.
TEST(Gusplay, WithoutADisplaySaysSoInItsOwnName) {
  const tarv::testing::ScratchDirectory scratch("gusplay-no-display");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  const std::string command = "cd '" + dir.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" +
                              GUSPLAY_EXE + "' tune.mod </dev/null 2>errors.txt >/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  // A line of its own, whatever SDL may have said before it.
  const std::string errors = "\n" + readFile(dir / "errors.txt");
  EXPECT_NE(errors.find("\ntarvendel-gusplay: no display to open a window on ("), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("; --wav FILE renders the tune without one\n"), std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("--headless"), std::string::npos) << errors;
}

TEST(Gusplay, AStopSignalEndsTheRenderWithTheWavFinished) {
  constexpr size_t kSomeSound = 44 + 4 * 4800;  // the header and a tenth of a second
  const tarv::testing::ScratchDirectory scratch("gusplay-signal");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  for (const auto& [signal, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal);
    // A render no machine finishes (a million seconds, the song's end not looked for),
    // stopped once the tune plays (its progress line is out) and the WAV holds sound, however
    // fast or slow the render goes. The shell reports the tool's own status.
    // Should the signal not stop it, the file size limit (64 MB) does, rather than the disk.
    const std::string command =
        "cd '" + dir.string() + "' && rm -f out.wav progress.txt && ulimit -f 131072 && { '" +
        GUSPLAY_EXE +
        "' tune.mod --wav out.wav --loops 0 --seconds 1000000 >/dev/null 2>progress.txt & "
        "until grep -q position progress.txt 2>/dev/null && "
        "[ \"$(stat -c %s out.wav 2>/dev/null || echo 0)\" -gt " +
        std::to_string(kSomeSound) + " ]; do sleep 0.01; done; kill -" + std::string(signal) +
        " $!; wait $!; }";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), status);
    const std::string wav = readFile(dir / "out.wav");
    ASSERT_GT(wav.size(), kSomeSound);  // some sound, and the header says how much
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
             uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    // A render that may pass 4 GB keeps room for RF64 before its format and data chunks.
    const size_t data = wav.substr(12, 4) == "JUNK" ? 72 : 36;
    ASSERT_EQ(wav.substr(data, 4), "data");
    EXPECT_EQ(le32(data + 4), wav.size() - data - 8);
    EXPECT_EQ(le32(4), wav.size() - 8);
    // The progress line, rewritten in place, is finished with a newline.
    const std::string progress = readFile(dir / "progress.txt");
    EXPECT_NE(progress.find("position"), std::string::npos) << progress;
    EXPECT_TRUE(!progress.empty() && progress.back() == '\n') << progress;
  }
}

// Plays the fixture on a machine with a card and hands the view to `look` at `seconds`.
void playAndLook(
    double seconds,
    const std::function<void(gusplay::PlayingTune&, pc::Gf1Card&, pc::Machine&)>& look) {
  const tarv::testing::ScratchDirectory scratch("gusplay-overlay");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  gusplay::TuneOptions options;
  options.file = (dir / "tune.mod").string();
  options.seconds = seconds + 1;
  pc::Machine machine(gusplay::machineConfigFor(options.file));
  pc::Gf1Card card(0x220, 1024);
  pc::attachGf1(machine, card);
  gusplay::PlayingTune playing;
  std::ostringstream ignored;
  // `seconds` count from the tune's start (within a millisecond): its load takes time.
  std::function<void()> onceStarted = [&] {
    if (!playing.player) {
      machine.schedule(machine.now() + pc::kPicosPerMilli, onceStarted);
      return;
    }
    machine.schedule(machine.now() + pc::Time(seconds * double(pc::kPicosPerSecond)),
                     [&] { look(playing, card, machine); });
  };
  machine.schedule(0, onceStarted);
  std::string failure;
  machine.run([&] { failure = gusplay::playTune(machine, options, ignored, ignored, &playing); });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(playing.player, nullptr);  // let go once the tune has stopped
}

TEST(Gusplay, TheViewShowsTheCardsRegistersAndTheSongsPlace) {
  bool looked = false;
  playAndLook(1.5, [&](gusplay::PlayingTune& playing, pc::Gf1Card& card, pc::Machine&) {
    looked = true;
    ASSERT_NE(playing.player, nullptr);
    const tarv::GusPlayerState& s = *playing.player;
    const host::ModuleLabel label{"overlay check", "MOD M.K."};
    const std::vector<std::string> lines = host::playerOverlayLines(label, &s, card, 50.0);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "overlay check");
    EXPECT_EQ(lines[1], "MOD M.K., 4 channels");
    // Speed 6 at 50 ticks a second: 1.5 s is row 12 of the first pattern; tempo 125.
    EXPECT_EQ(lines[2], "position 0/3  pattern 0  row 12  speed 6  tempo 125");
    // Channel 1 (voice 4) holds the pad, sample 1; channel 3 (voice 2) never played.
    for (int voice : {4, 2}) {
      SCOPED_TRACE(voice);
      const pc::Gf1Card::VoiceRegisters v = card.voiceRegisters(voice);
      const tarv::Instrument& pad = s.song.instruments[0];
      std::istringstream entry(host::voiceEntry(voice, card, &s));
      int number = 0, pan = 0;
      std::string on, sample, volume, place;
      long rate = 0;
      entry >> number >> on >> sample >> rate >> volume >> pan >> place;
      EXPECT_EQ(number, voice);
      EXPECT_EQ(on, (v.control & 3) == 0 ? "on" : "--");
      EXPECT_EQ(std::stol(volume, nullptr, 16), v.volume >> 4);
      EXPECT_EQ(pan, v.pan);
      EXPECT_EQ(rate, std::lround(v.frequency / 1024.0 * card.outputRate()));
      if (voice == 4) {
        EXPECT_EQ(on, "on");
        EXPECT_EQ(sample, "1");
        EXPECT_GT(rate, 1000);
        const uint32_t at = (v.position >> 9) - pad.startAddress;
        EXPECT_EQ(place,
                  std::to_string(at) + "/" + std::to_string(pad.endAddress - pad.startAddress));
      } else {
        EXPECT_EQ(on, "--");
      }
    }
  });
  EXPECT_TRUE(looked);
}

TEST(Gusplay, TheViewNamesTheModuleAsItsFileDoes) {
  const tarv::testing::ScratchDirectory scratch("gusplay-label");
  const fs::path& dir = scratch.path();
  writeFixture(dir / "tune.mod");
  const std::vector<uint8_t> mtm = modwriter::buildFromDescription("mtm 2\ntitle an mtm\norder 0");
  std::ofstream(dir / "tune.mtm", std::ios::binary)
      .write(reinterpret_cast<const char*>(mtm.data()), std::streamsize(mtm.size()));
  std::ofstream(dir / "short.mod") << "tiny";
  const host::ModuleLabel mod = host::readModuleLabel((dir / "tune.mod").string());
  EXPECT_EQ(mod.title, "overlay check");
  EXPECT_EQ(mod.format, "MOD M.K.");
  const host::ModuleLabel mtmLabel = host::readModuleLabel((dir / "tune.mtm").string());
  EXPECT_EQ(mtmLabel.title, "an mtm");
  EXPECT_EQ(mtmLabel.format, "MTM");
  EXPECT_EQ(host::readModuleLabel((dir / "short.mod").string()).format, "");
  EXPECT_EQ(host::readModuleLabel((dir / "missing.mod").string()).format, "");
}

TEST(Gusplay, LeftAndRightGoToTheOrderBeforeAndAfter) {
  std::vector<std::string> places;
  auto place = [](const tarv::GusPlayerState& s) {
    return std::to_string(s.song.orderPosition) + ":" +
           std::to_string(s.song.rowOffset / s.song.rowStride);
  };
  playAndLook(0.5, [&](gusplay::PlayingTune& playing, pc::Gf1Card&, pc::Machine& m) {
    tarv::GusPlayerState& s = *playing.player;
    const double row = 6.0 / 50;  // a row lasts six ticks
    auto after = [&](int delta) {
      gusplay::jumpOrder(s, delta);
      m.waitUntil(m.now() + pc::Time(row * double(pc::kPicosPerSecond)));
      places.push_back(place(s));
    };
    after(1);   // from order 0 to 1
    after(-1);  // back to 0
    after(-1);  // wraps to the last, 2
    after(1);   // and on to 0
  });
  EXPECT_EQ(places, (std::vector<std::string>{"1:0", "0:0", "2:0", "0:0"}));
}

// ---- The song's end and the first row.

constexpr double kTick = 23863.0 / 1193182;  // the timer's period at 50 ticks a second

void writeModule(const fs::path& path, const std::string& description) {
  const std::vector<uint8_t> bytes = modwriter::buildFromDescription(description);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each song ends where the player comes back to a row in the state it played it in: ticks
// from the first row to that row's start, the song's last row and the row it comes back to.
TEST(GusplaySongEnd, EndsWhereThePlayerComesBackToARowItPlayed) {
  struct Case {
    const char* name;
    const char* cells;  // after "mod M.K." and a sample
    int loops;
    int ticks;
    const char* last;       // position:row
    const char* returnsTo;  // position:row
  };
  const Case cases[] = {
      {"two patterns, back to the start", "order 0 1\ncell 0 0 0 C-2 01", 1, 128 * 6, "1:63",
       "0:0"},
      {"a jump back to the second order", "order 0 1 2\ncell 2 10 0 --- .. B01", 1,
       (64 + 64 + 11) * 6, "2:10", "1:0"},
      // The second pass starts where the first came back to: orders 1 and 2 up to the jump.
      {"two passes of it", "order 0 1 2\ncell 2 10 0 --- .. B01", 2, (139 + 64 + 11) * 6, "2:10",
       "1:0"},
      {"a break to the middle of the next pattern", "order 0 1\ncell 0 0 0 --- .. D20", 1,
       (1 + 32) * 6, "1:63", "0:0"},
      // Rows 0 to 7, 4 to 7 again, 8 to 63: the loop's rows the second time are another state,
      // and once it has ended the rows it named do not make position 0 row 0 another.
      {"a loop from the middle of a pattern",
       "order 0\ncell 0 4 0 --- .. E60\ncell 0 7 0 --- .. E62", 1, (8 + 4 + 56) * 6, "0:63", "0:0"},
      // The golden loop module: two channels' loops nested, 17 rows of pattern 0 at speed 2.
      {"loops on two channels at once",
       "order 0 1\ncell 0 0 0 C-2 01 F02\ncell 0 1 0 --- .. E60\ncell 0 2 0 E-2 01 E62\n"
       "cell 0 1 1 --- .. E60\ncell 0 3 1 G-2 01 E63\ncell 0 4 0 C-3 01 D00",
       1, (17 + 64) * 2, "1:63", "0:0"},
  };
  const tarv::testing::ScratchDirectory scratch("gusplay-song-end");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch.path() / "song.mod";
    writeModule(file, std::string("mod M.K.\nsample 1 pluck\n") + c.cells);
    gusplay::TuneOptions options;
    options.file = file.string();
    gusplay::SongLength song;
    ASSERT_EQ(gusplay::measureSong(options, c.loops, song), "");
    ASSERT_TRUE(song.found);
    EXPECT_NEAR(double(song.length) / double(pc::kPicosPerSecond), c.ticks * kTick, 1e-4);
    auto place = [](const tarv::RowEvent& e) {
      return std::to_string(e.orderPosition) + ":" + std::to_string(e.row);
    };
    EXPECT_EQ(place(song.lastRow), c.last);
    EXPECT_EQ(place(song.returnsTo), c.returnsTo);
  }
}

// The render plays the song once from its first row: the trace ends with the song's last row,
// and the sound starts at the first row's note and lasts as long as the song.
TEST(GusplaySongEnd, TheRenderIsTheSongFromItsFirstRow) {
  const tarv::testing::ScratchDirectory scratch("gusplay-render-song");
  const fs::path file = scratch.path() / "song.mod";
  // A large sample, so that the load takes a good part of a second of the machine's time.
  writeModule(file,
              "mod M.K.\nsample 1 pad\nsample 2 crash\nsample 3 bell\norder 0 1\n"
              "cell 0 0 0 C-2 01\ncell 0 0 1 C-2 02\ncell 0 0 2 C-2 03");
  gusplay::TuneOptions options;
  options.file = file.string();
  gusplay::SongLength song;
  ASSERT_EQ(gusplay::measureSong(options, 1, song), "");
  options.songLength = song.length;
  options.trace = true;
  std::vector<int16_t> frames;
  std::ostringstream trace, ignored;
  ASSERT_EQ(
      gusplay::renderTune(
          options,
          [&](std::span<const int16_t> f) { frames.insert(frames.end(), f.begin(), f.end()); },
          trace, ignored),
      "");
  std::vector<std::string> rows;
  std::istringstream lines(trace.str());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 128u);
  EXPECT_TRUE(rows.front().starts_with("time 0.000 ")) << rows.front();
  EXPECT_TRUE(rows.back().ends_with("position 1 pattern 1 row 63")) << rows.back();
  const double seconds = double(song.length) / double(pc::kPicosPerSecond);
  EXPECT_NEAR(double(frames.size() / 2), seconds * 48000, 1.0);
  // The first row's notes within the first millisecond.
  const auto sound = std::find_if(frames.begin(), frames.end(), [](int16_t v) { return v != 0; });
  EXPECT_LT(sound - frames.begin(), 2 * 48);
}

Result runGusplayOut(const fs::path& dir, const std::string& arguments, std::string& out) {
  const std::string command = "cd '" + dir.string() + "' && '" GUSPLAY_EXE "' " + arguments +
                              " </dev/null 2>errors.txt >out.txt";
  const int raw = std::system(command.c_str());
  out = readFile(dir / "out.txt");
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "errors.txt")};
}

// --wav alone renders the song once and says how long it is; --loops plays it more times,
// --loops 0 on; --seconds is the most that is played, counted from the first row.
TEST(GusplaySongEnd, TheCommandLineRendersTheSongOnceUnlessToldOtherwise) {
  const tarv::testing::ScratchDirectory scratch("gusplay-song-cli");
  const fs::path& dir = scratch.path();
  writeModule(dir / "tune.mod", "mod M.K.\nsample 1 pad\norder 0 1\ncell 0 0 0 C-2 01");
  const double song = 128 * 6 * kTick;
  struct Case {
    const char* arguments;
    double seconds;
    const char* says;  // on standard output; empty for nothing
  };
  const Case cases[] = {
      {"", song,
       "song length 0:15.360 (15.360 s): after position 1 row 63 it comes back to position 0 "
       "row 0\n"},
      {"--loops 3", 3 * song,
       "song length 0:15.360 (15.360 s): after position 1 row 63 it comes back to position 0 "
       "row 0; 3 passes 0:46.079 (46.079 s)\n"},
      {"--seconds 2", 2, nullptr},
      {"--loops 2 --seconds 20", 20, nullptr},
      {"--loops 0 --seconds 20", 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    const Result r = runGusplayOut(dir, std::string("tune.mod --wav out.wav ") + c.arguments, out);
    ASSERT_EQ(r.status, 0) << r.errors;
    if (c.says) {
      EXPECT_EQ(out, c.says);
    }
    const double frames = double(fs::file_size(dir / "out.wav") - 44) / 4;
    EXPECT_NEAR(frames, c.seconds * 48000, 1.0);
  }
}

// The length as printed: minutes, and hours from an hour on, to the millisecond.
TEST(GusplaySongEnd, TheLengthReadsAsAClock) {
  auto at = [](double seconds) { return pc::Time(seconds * double(pc::kPicosPerSecond)); };
  gusplay::SongLength song;
  song.found = true;
  song.firstPass = song.length = at(83.4564);
  song.lastRow = {0, 5, 2, 63};
  song.returnsTo = {0, 0, 0, 0};
  EXPECT_EQ(gusplay::describeSong(song),
            "song length 1:23.456 (83.456 s): after position 5 row 63 it comes back to position 0 "
            "row 0");
  song.passes = 45;
  song.length = at(3723.4566);
  EXPECT_EQ(gusplay::describeSong(song),
            "song length 1:23.456 (83.456 s): after position 5 row 63 it comes back to position 0 "
            "row 0; 45 passes 1:02:03.457 (3723.457 s)");
}

// A module whose samples carry finetune is told, in one line, that the player does not apply it.
TEST(Gusplay, SaysWhenSamplesCarryFinetune) {
  auto mod = [](std::vector<int> finetunes) {
    modwriter::ModBuilder b("M.K.");
    for (size_t i = 0; i < finetunes.size(); ++i)
      b.sample(int(i) + 1, {.data = std::vector<int8_t>(64, 40), .finetune = finetunes[i]});
    // An empty sample's finetune byte is no finetune of a sound.
    b.sample(int(finetunes.size()) + 1, {.rawFinetuneByte = 5});
    b.order({0});
    return b.bytes();
  };
  modwriter::MtmBuilder mtm(1);
  mtm.sample(1, {.data = std::vector<uint8_t>(64, 0xC0), .finetune = 3});
  mtm.order({0});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* said;  // empty: nothing said
  };
  const Case cases[] = {
      {"tune.mod", mod({0, 0}), ""},
      {"one.mod", mod({0, -1}), "1 sample carries finetune, which this player does not apply\n"},
      {"seven.mod", mod({1, 2, 3, 0, -8, 7, -1, -2}),
       "7 samples carry finetune, which this player does not apply\n"},
      {"tune.mtm", mtm.bytes(), "1 sample carries finetune, which this player does not apply\n"},
  };
  const tarv::testing::ScratchDirectory scratch("gusplay-finetune");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gusplay::TuneOptions options;
    options.file = scratch.write(c.name, c.bytes).string();
    options.seconds = 0.1;
    std::ostringstream out, said;
    ASSERT_EQ(gusplay::renderTune(
                  options, [](std::span<const int16_t>) {}, out, said),
              "");
    EXPECT_EQ(said.str(), c.said);
  }
}

}  // namespace
