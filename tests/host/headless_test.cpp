#include "host/common/headless.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/common/gus_options.h"
#include "platform/audio/timeline.h"
#include "testprog/testprog.h"
#include "tests/support/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using tarv::testing::readFile;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The folder of this test process's runs, removed when the process ends: the recordings of
// the long runs in it come to gigabytes.
const fs::path& runsFolder() {
  struct Folder {
    fs::path path = fs::path(testing::TempDir()) / ("tarvendel-" + std::to_string(getpid()));
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

// A fresh directory under the test's temporary directory.
fs::path freshDir(const std::string& name) {
  const fs::path dir = runsFolder() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The width and height in a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
  auto be32 = [&](size_t at) {
    return int(uint8_t(png[at]) << 24 | uint8_t(png[at + 1]) << 16 | uint8_t(png[at + 2]) << 8 |
               uint8_t(png[at + 3]));
  };
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

struct Result {
  int status;
  std::string errors;
};

Result runTarvendel(const fs::path& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.string() + "' && '" TARVENDEL_EXE "' --test-program " +
                              arguments + " </dev/null 2>errors.txt >/dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "errors.txt")};
}

const char* kTestCardScript = R"(# the test program, moved about, then ended
wait 40
shot card.png
key right
key kp2       # the keypad's 2 moves as the cursor key does
wait 2
shot moved.png
key esc
exit 0
shot farewell.png
)";

TEST(HeadlessHost, TwoRunsOfTheTestProgramGiveIdenticalPicturesAndSound) {
  std::vector<fs::path> dirs;
  for (const char* name : {"first", "second"}) {
    const fs::path dir = freshDir(name);
    writeFile(dir / "script.txt", kTestCardScript);
    const Result r = runTarvendel(dir, "--headless --script script.txt --wav sound.wav");
    ASSERT_EQ(r.status, 0) << r.errors;
    dirs.push_back(dir);
  }
  for (const char* file : {"card.png", "moved.png", "farewell.png", "sound.wav"}) {
    const std::string first = readFile(dirs[0] / file);
    ASSERT_FALSE(first.empty()) << file;
    EXPECT_EQ(first, readFile(dirs[1] / file)) << file << " differs between the runs";
  }
  EXPECT_NE(readFile(dirs[0] / "card.png"), readFile(dirs[0] / "moved.png"));
  EXPECT_EQ(pngSize(readFile(dirs[0] / "card.png")), std::make_pair(640, 480));
  EXPECT_EQ(pngSize(readFile(dirs[0] / "farewell.png")), std::make_pair(720, 400));
  // 48 kHz stereo 16-bit, as long as the run.
  const std::string wav = readFile(dirs[0] / "sound.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(uint8_t(wav[24]) | uint8_t(wav[25]) << 8, 48000);
  EXPECT_EQ(wav[22], 2);
  EXPECT_EQ(wav[34], 16);
}

TEST(HeadlessHost, ScriptFromStandardInputAndTheProgramsReturnCode) {
  const fs::path dir = freshDir("stdin");
  // Digit keys end the test program with that return code.
  const std::string command = "cd '" + dir.string() +
                              "' && printf 'wait 40\\nkey 7\\nexit 7\\n' | '" + TARVENDEL_EXE +
                              "' --test-program --headless --script - 2>errors.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(dir / "errors.txt");
}

TEST(HeadlessHost, FailuresNameTheLineAndExitNonZero) {
  struct Case {
    const char* name;
    const char* script;
    const char* options;
    int status;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"wrong return code",
       "wait 40\nkey 4\nexit 3\n",
       "",
       1,
       {"line 3", "exit 3", "return code 4"}},
      {"frame cap passed", "wait 5\nwait 100\n", "--frames 50", 1, {"line 2", "cap of 50"}},
      {"frame cap not positive", "wait 5\n", "--frames -1", 2, {"--frames", "above 0, not -1"}},
      {"frame cap of none", "wait 5\n", "--frames 0", 2, {"--frames", "above 0, not 0"}},
      {"frame cap past 64 bits",
       "wait 5\n",
       "--frames 99999999999999999999999",
       2,
       {"--frames", "at most 530000000, not 99999999999999999999999"}},
      {"frame cap past the clock",
       "wait 5\n",
       "--frames 530000001",
       2,
       {"--frames", "at most 530000000, not 530000001"}},
      {"frame cap not whole", "wait 5\n", "--frames 1e3", 2, {"--frames", "whole number"}},
      {"gain not a number", "wait 5\n", "--gus-gain nan", 2, {"--gus-gain", "finite", "nan"}},
      {"gain infinite", "wait 5\n", "--gus-gain inf", 2, {"--gus-gain", "finite", "inf"}},
      {"gain minus infinite", "wait 5\n", "--gus-gain -inf", 2, {"--gus-gain", "finite"}},
      {"measure not a number", "wait 5\n", "--measure nan", 2, {"--measure", "finite", "nan"}},
      {"measure infinite", "wait 5\n", "--measure inf", 2, {"--measure", "finite", "inf"}},
      {"measure past the clock", "wait 5\n", "--measure 1e12", 2, {"--measure", "1e12"}},
      {"measure negative", "wait 5\n", "--measure -1", 2, {"--measure", "-1"}},
      {"unknown option", "wait 5\n", "--fast", 2, {"--fast"}},
      {"exit never comes", "exit 0\n", "--frames 200", 1, {"line 1", "cap of 200"}},
      {"bad line", "wait 1\nwiat 2\n", "", 2, {"line 2", "wiat"}},
      {"unknown key", "key enterr\n", "", 2, {"line 1", "enterr"}},
      {"unwritable shot", "wait 2\nshot no/such/dir/x.png\n", "", 1, {"line 2", "x.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = freshDir("fail");
    writeFile(dir / "script.txt", c.script);
    const Result r = runTarvendel(dir, std::string("--headless --script script.txt ") + c.options);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const std::string& m : c.mentions) {
      EXPECT_NE(r.errors.find(m), std::string::npos) << "no \"" << m << "\" in: " << r.errors;
    }
  }
}

// A script that is no readable text ends the run before it starts, with status 2 and the
// file and the reason named: a directory once gave an empty run that succeeded, and a stream
// without line ends (/dev/zero) grew without bound.
TEST(HeadlessHost, AScriptThatCannotBeReadIsNamedWithTheReason) {
  struct Case {
    const char* script;
    const char* input;  // standard input
    const char* mention;
  };
  const Case cases[] = {
      {"folder", "/dev/null", "folder: cannot be read (Is a directory)"},
      {"missing.txt", "/dev/null", "missing.txt: cannot be opened (No such file or directory)"},
      {"/dev/zero", "/dev/null", "/dev/zero, line 1: longer than 4096 characters"},
      {"-", "/dev/zero", "standard input, line 1: longer than 4096 characters"},
      {"-", "folder", "standard input: cannot be read (Is a directory)"},
      {"long.txt", "/dev/null", "long.txt, line 2: longer than 4096 characters"},
  };
  const fs::path dir = freshDir("unreadable");
  fs::create_directories(dir / "folder");
  writeFile(dir / "long.txt", "wait 1\n# " + std::string(4095, 'x') + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " < " + c.input);
    const std::string command = "cd '" + dir.string() +
                                "' && '" TARVENDEL_EXE "' --test-program --headless --script '" +
                                c.script + "' <'" + c.input + "' 2>errors.txt >/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string errors = readFile(dir / "errors.txt");
    EXPECT_EQ(WEXITSTATUS(raw), 2) << errors;
    EXPECT_NE(errors.find(std::string("tarvendel: ") + c.mention), std::string::npos) << errors;
  }
  // A line right at the bound is still a line.
  writeFile(dir / "long.txt", "wait 1\n# " + std::string(4094, 'x') + "\n");
  EXPECT_EQ(runTarvendel(dir, "--headless --script long.txt").status, 0);
}

// The WAV and the shots are written over nothing the run reads: the script, or any file in
// the machine's directory (the program opens those by name), under any of its names.
TEST(HeadlessHost, RefusesAnOutputThatIsOneOfTheRunsInputs) {
  const fs::path dir = freshDir("same");
  fs::create_directories(dir / "d");
  writeFile(dir / "d" / "data.001", "the program's data\n");
  fs::create_hard_link(dir / "d" / "data.001", dir / "hard.wav");
  writeFile(dir / "script.txt", "wait 2\n");
  writeFile(dir / "shots.txt", "wait 2\nshot d/data.001\n");
  struct Case {
    const char* arguments;
    const char* mention;
  };
  const Case cases[] = {
      {"--dir d --script script.txt --wav d/data.001", "d/data.001: is one of the run's inputs"},
      {"--dir d --script script.txt --wav hard.wav", "hard.wav: is one of the run's inputs (d/"},
      {"--dir d --script script.txt --wav script.txt", "script.txt: is one of the run's inputs"},
      {"--dir d --script shots.txt", "d/data.001: is one of the run's inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = runTarvendel(dir, std::string("--headless ") + c.arguments);
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.errors.find(std::string("tarvendel: ") + c.mention), std::string::npos) << r.errors;
    EXPECT_EQ(readFile(dir / "d" / "data.001"), "the program's data\n");
    EXPECT_EQ(readFile(dir / "script.txt"), "wait 2\n");
  }
  // A new file in the machine's directory is no input.
  EXPECT_EQ(runTarvendel(dir, "--headless --dir d --script script.txt --wav d/new.wav").status, 0);
}

TEST(GusOptions, PortAndMemoryTexts) {
  struct Case {
    const char* text;
    bool ok;
    bool present;
    uint16_t port;
  };
  for (const Case c : {Case{"220", true, true, 0x220}, Case{"210", true, true, 0x210},
                       Case{"260", true, true, 0x260}, Case{"240h", true, true, 0x240},
                       Case{"0x250", true, true, 0x250}, Case{"none", true, false, 0x220},
                       Case{"NONE", true, false, 0x220}, Case{"270", false, true, 0x220},
                       Case{"200", false, true, 0x220}, Case{"225", false, true, 0x220},
                       Case{"", false, true, 0x220}, Case{"22x", false, true, 0x220},
                       Case{"544", false, true, 0x220}}) {
    GusOptions o;
    const std::string error = parseGusPort(c.text, o);
    EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
    EXPECT_EQ(o.present, c.present) << c.text;
    EXPECT_EQ(o.basePort, c.port) << c.text;
  }
  for (const int kb : {256, 512, 768, 1024}) {
    GusOptions o;
    EXPECT_EQ(parseGusMemory(std::to_string(kb), o), "");
    EXPECT_EQ(o.memoryKb, kb);
  }
  for (const char* bad : {"0", "128", "2048", "1M", "", "512k"}) {
    GusOptions o;
    EXPECT_NE(parseGusMemory(bad, o), "") << bad;
    EXPECT_EQ(o.memoryKb, 1024);
  }
}

TEST(HeadlessHost, AStopSignalEndsTheRunWithTheRecordingFinished) {
  // The run is still going when the signal comes: the headless host passes the default cap
  // of frames in well under the half second.
  const fs::path dir = freshDir("signal");
  writeFile(dir / "script.txt", "wait 10000000\n");
  const std::string command =
      "cd '" + dir.string() +
      "' && { '" TARVENDEL_EXE
      "' --test-program --headless --script script.txt --frames 10000000 "
      "--wav out.wav >/dev/null 2>&1 & sleep 0.5; kill -TERM $!; wait $!; }";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 143);
  const std::string wav = readFile(dir / "out.wav");
  ASSERT_GT(wav.size(), 44u);
  const uint32_t dataSize = uint32_t(uint8_t(wav[40])) | uint32_t(uint8_t(wav[41])) << 8 |
                            uint32_t(uint8_t(wav[42])) << 16 | uint32_t(uint8_t(wav[43])) << 24;
  EXPECT_EQ(dataSize, wav.size() - 44);
}

TEST(HeadlessHost, SettleWaitsUntilTheReaderTakesTheNextKey) {
  // Down, then Enter as soon as `settle` returns, opens the article: the Enter does not fall
  // into the highlight move's pause, where the reader's one-byte latch would lose it. The
  // same keys sent with ample waits give the same picture.
  std::vector<std::string> shots;
  for (const char* between : {"settle", "wait 120"}) {
    SCOPED_TRACE(between);
    const fs::path dir = freshDir(std::string("settle-") + between[0]);
    // The prompt is up once the start-up's mode set is done, three frames in.
    const std::string script = std::string("wait 3\ntype n6\nwait 400\nsettle\nkey down\n") +
                               between + "\nkey enter\n" + between + "\nshot article.png\n";
    writeFile(dir / "script.txt", script);
    const std::string command = "cd '" + dir.string() + "' && '" TARVENDEL_EXE "' --dir '" +
                                TARV_RUN_DIR "' --headless --script script.txt 2>errors.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0) << readFile(dir / "errors.txt");
    shots.push_back(readFile(dir / "article.png"));
  }
  EXPECT_FALSE(shots[0].empty());
  EXPECT_TRUE(shots[0] == shots[1]) << "settle returned before the reader took the Enter";
}

// A program busy with port traffic and no file call (as when a large sample uploads to the
// card after its file is read) keeps the picture still, but is not ready: `settle` waits
// until it idles in its retrace poll again.
TEST(HeadlessHost, SettleWaitsOutPortTrafficThatLeavesThePictureStill) {
  const fs::path dir = freshDir("settle-busy");
  std::istringstream script("settle\nshot settled.png\nwait 120\nshot later.png\n");
  HeadlessOptions options;
  options.script = parseScript(script);
  for (ScriptStep& s : options.script) {
    if (!s.path.empty()) s.path = (dir / s.path).string();
  }
  auto busyThenIdle = [](pc::Machine& m) {
    m.out8(0x3D4, 0x0A);  // the cursor off, so that nothing blinks
    m.out8(0x3D5, 0x20);
    for (int i = 0; i < 1'500'000; ++i) m.out8(0x80, 0);  // 1.5 s of bus cycles
    m.poke8(0xB8000, 'X');
    for (;;) m.in8(0x3DA);
  };
  std::ostringstream errors;
  runHeadless(options, busyThenIdle, {}, errors);
  EXPECT_FALSE(readFile(dir / "settled.png").empty()) << errors.str();
  EXPECT_EQ(readFile(dir / "settled.png"), readFile(dir / "later.png"))
      << "settle returned while the program was still busy";
}

// Without zarnetix.000 the reader ends with "Module Not Found" and the bell: the WAV holds a
// tone of about 896 Hz for about half a second, the same on every run.
TEST(HeadlessHost, AMissingFirstTuneRingsTheBellIntoTheRecording) {
  std::vector<std::string> wavs;
  for (const char* name : {"bell-1", "bell-2"}) {
    const fs::path dir = freshDir(name);
    writeFile(dir / "script.txt", "wait 3\ntype y\nexit 0\n");
    const std::string command =
        "cd '" + dir.string() +
        "' && '" TARVENDEL_EXE
        "' --headless --dir . --script script.txt --wav bell.wav 2>errors.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0) << readFile(dir / "errors.txt");
    wavs.push_back(readFile(dir / "bell.wav"));
  }
  EXPECT_TRUE(wavs[0] == wavs[1]) << "two runs differ";
  ASSERT_GT(wavs[0].size(), 44u);
  std::vector<int> left;
  for (size_t at = 44; at + 4 <= wavs[0].size(); at += 4) {
    left.push_back(int16_t(uint8_t(wavs[0][at]) | uint8_t(wavs[0][at + 1]) << 8));
  }
  size_t first = left.size(), last = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) > 300) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, last);
  EXPECT_NEAR(double(last - first) / 48000, 0.5, 0.02);
  int crossings = 0;
  for (size_t i = first + 1; i < last; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
  EXPECT_NEAR(crossings / 2.0 / (double(last - first) / 48000), 896.5, 10);
}

TEST(HeadlessHost, NeedsAScript) {
  const fs::path dir = freshDir("noscript");
  const Result r = runTarvendel(dir, "--headless");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("--script"), std::string::npos) << r.errors;
}

// A device that a set-up function attaches: a square wave at its own rate.
std::shared_ptr<void> attachTone(pc::Machine& machine) {
  auto phase = std::make_shared<uint64_t>(0);
  machine.audio().addSource(22050, [phase](std::span<float> frames) {
    for (size_t i = 0; i < frames.size(); i += 2) {
      const float v = ((*phase)++ / 50) % 2 ? 0.25f : -0.25f;
      frames[i] = frames[i + 1] = v;
    }
  });
  return phase;
}

TEST(HeadlessHost, RecordsWhatAttachedDevicesPlayTheSameOnEveryRun) {
  std::vector<std::string> recordings;
  const fs::path dir = freshDir("tone");
  for (int run = 0; run < 2; ++run) {
    std::istringstream script("wait 40\nsettle\nshot settled.png\nwait 30\nshot later.png\n");
    HeadlessOptions options;
    options.script = parseScript(script);
    options.wavPath = (dir / ("tone" + std::to_string(run) + ".wav")).string();
    for (ScriptStep& s : options.script) {
      if (!s.path.empty()) s.path = (dir / s.path).string();
    }
    std::ostringstream errors;
    ASSERT_EQ(runHeadless(options, testprog::run, {attachTone}, errors), 0) << errors.str();
    recordings.push_back(readFile(options.wavPath));
  }
  ASSERT_EQ(recordings[0].size(), recordings[1].size());
  EXPECT_TRUE(recordings[0] == recordings[1]) << "the recordings differ";
  // About 40 + 15 (settling) + 30 frames at 59.94 a second, at 48 kHz: within a frame's worth.
  const double frames = double(recordings[0].size() - 44) / 4;
  EXPECT_NEAR(frames, 48000.0 * 85 / 59.94, 48000.0 * 2 / 59.94);
  // The tone is there: a sample well away from silence in the middle.
  const size_t middle = 44 + (recordings[0].size() - 44) / 2 / 4 * 4;
  int peak = 0;
  for (size_t at = middle; at < middle + 4000; at += 2) {
    peak = std::max(
        peak, std::abs(int16_t(uint8_t(recordings[0][at]) | uint8_t(recordings[0][at + 1]) << 8)));
  }
  EXPECT_GT(peak, 6000);
  // Settling waited for the end of the fade: nothing changes after it.
  EXPECT_EQ(readFile(dir / "settled.png"), readFile(dir / "later.png"));
}

}  // namespace
}  // namespace host
