// The window host under an X server of its own (Xvfb); skipped where Xvfb is not installed.
#include "host/sdl/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ports.h"
#include "testprog/testprog.h"
#include "tests/host/x_screen.h"
#include "tests/support/files.h"
#include "tools/modwriter/description.h"

// SDL's use of D-Bus leaves a buffer that the leak checker of sanitizer builds reports; it is
// the system library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace host {
namespace {

namespace fs = std::filesystem;

// A key event as SDL queues it.
void pushKey(Uint32 type, SDL_Scancode scancode, Uint16 modifiers = 0,
             SDL_Keycode sym = SDLK_UNKNOWN, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = modifiers;
  e.key.keysym.sym = sym;
  e.key.repeat = repeat;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

// A press and its release.
void tapKey(SDL_Scancode scancode, Uint16 modifiers = 0, SDL_Keycode sym = SDLK_UNKNOWN) {
  pushKey(SDL_KEYDOWN, scancode, modifiers, sym);
  pushKey(SDL_KEYUP, scancode, modifiers, sym);
}

// The text a press typed, as SDL queues it behind the press.
void pushText(const char* text) {
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  SDL_strlcpy(t.text.text, text, sizeof t.text.text);
  SDL_PushEvent(&t);
}

using tarv::testing::readFile;

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// In a child: the child gets SIGTERM when the test's process ends, however it ends, so that
// no server or window manager outlives a test that crashed or was killed.
void endWithTheTest() { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Starts Xvfb on a display number it picks itself and points DISPLAY at it.
class WindowHostTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed; the window host is not tested";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      endWithTheTest();
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: what a test sets up on the server (its keyboard layout) stays when the
      // client that set it has gone.
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen(), "-nolisten",
            "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound device is needed, nor used
  }

  void TearDown() override {
    for (pid_t p : {manager_, server_}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }

  virtual const char* screen() const { return "1024x768x24"; }

  // A small window manager from Debian on the display, for what needs one (full screen,
  // frames); false where none is installed.
  bool startWindowManager() {
    const std::string openbox = findOnPath("openbox");
    if (openbox.empty()) return false;
    manager_ = fork();
    if (manager_ == 0) {
      endWithTheTest();
      execl(openbox.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    // It has taken over once the root window names it (_NET_SUPPORTING_WM_CHECK); without
    // xprop to ask, a second is given.
    const std::string xprop = findOnPath("xprop");
    if (xprop.empty()) {
      sleep(1);
      return true;
    }
    const std::string ask = xprop + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window";
    for (int i = 0; i < 100; ++i) {
      if (std::system(ask.c_str()) == 0) {
        // Openbox names itself on the root window before it has finished starting; a
        // window mapped in that moment can wait in SDL for a MapNotify that never comes.
        usleep(500000);
        return true;
      }
      usleep(50000);
    }
    return false;
  }

  // The host's window, found by its title.
  static SDL_Window* hostWindow() {
    for (Uint32 id = 1; id < 256; ++id) {
      SDL_Window* w = SDL_GetWindowFromID(id);
      if (w && std::string(SDL_GetWindowTitle(w)) == "Tarvendel") return w;
    }
    return nullptr;
  }

  static void push(Uint32 type, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    pushKey(type, scancode);
  }

  pid_t server_ = -1;
  pid_t manager_ = -1;
};

// A desktop of 1280 x 1024 with a window manager.
class DesktopTest : public WindowHostTest {
 protected:
  const char* screen() const override { return "1280x1024x24"; }
};

// A desktop smaller than the picture.
class SmallDesktopTest : public WindowHostTest {
 protected:
  const char* screen() const override { return "480x360x24"; }
};

TEST_F(WindowHostTest, ShowsTheProgramAndPassesKeysToIt) {
  WindowOptions options;
  int frames = 0;
  uint64_t presentedWhileRunning = 0;
  bool endedByItself = false;
  options.onFrame = [&](uint64_t presented, bool running) {
    ++frames;
    if (running) presentedWhileRunning = presented;
    // After the fade-in: Esc, held for three frames, as a user would.
    if (frames == 50) push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    if (frames == 53) push(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    if (!running && !endedByItself) {
      endedByItself = true;
      push(SDL_KEYDOWN, SDL_SCANCODE_SPACE);  // any key closes the last screen
    }
    if (frames > 2000) push(SDL_QUIT);  // never hang the suite
  };
  std::ostringstream out, errors;
  const int status = runWindow(options, testprog::run, {}, out, errors);
  EXPECT_EQ(status, 0) << errors.str();
  EXPECT_TRUE(endedByItself);
  EXPECT_LT(frames, 2000);
  // The black start, the fade (one picture per level) and the card.
  EXPECT_GE(presentedWhileRunning, 30u);
}

TEST_F(WindowHostTest, ClosingTheWindowEndsTheRunAtOnce) {
  WindowOptions options;
  int frames = 0;
  bool running = true;
  options.onFrame = [&](uint64_t, bool programRunning) {
    running = programRunning;
    if (++frames == 10) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, testprog::run, {}, out, errors), 0) << errors.str();
  // Events are taken between the frames: the run ends within a frame or two.
  EXPECT_LE(frames, 12);
  EXPECT_TRUE(running);
}

TEST_F(WindowHostTest, RunsAScriptPacedAndClosesWhenItIsDone) {
  WindowOptions options;
  std::istringstream script("wait 40\nkey 3\nexit 3\n");
  options.script = parseScript(script);
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, testprog::run, {}, out, errors), 3) << errors.str();
}

TEST_F(WindowHostTest, HostKeysAndSdlRepeatsNeverReachTheMachine) {
  // A program that records the keyboard's bytes through its own IRQ 1 handler and ends when
  // the release of A arrives.
  std::vector<uint8_t> bytes;
  auto recorder = [&bytes](pc::Machine& m) {
    m.setVector(0x09, m.installHandler(0x2000, "record", [&](pc::Regs&) {
      bytes.push_back(m.in8(0x60));
      m.out8(pc::kPicCommandPort, pc::kEndOfInterrupt);
    }));
    m.waitFor([&] { return !bytes.empty() && bytes.back() == 0x9E; });
    pc::Regs r;
    r.ax = 0x4C05;
    m.intr(0x21, r);
  };
  auto key = [](Uint32 type, SDL_Scancode sc, Uint16 mod, Uint8 repeat = 0) {
    pushKey(type, sc, mod, SDLK_UNKNOWN, repeat);
  };
  WindowOptions options;
  int frames = 0, pressedAt = 0;
  options.onFrame = [&](uint64_t, bool running) {
    ++frames;
    if (frames == 5) {
      key(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
      key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);  // Alt+Enter: full screen
      key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT);
      key(SDL_KEYUP, SDL_SCANCODE_LALT, 0);
    }
    // A once the Alt key's bytes are in (under load the window may take the events late).
    if (pressedAt == 0 && bytes.size() >= 2) {
      pressedAt = frames;
      key(SDL_KEYDOWN, SDL_SCANCODE_A, 0);
      key(SDL_KEYDOWN, SDL_SCANCODE_A, 0, 1);  // SDL's own repeat: the keyboard repeats itself
      key(SDL_KEYDOWN, SDL_SCANCODE_A, 0, 1);
    }
    if (pressedAt > 0 && frames == pressedAt + 3) key(SDL_KEYUP, SDL_SCANCODE_A, 0);
    if (!running) push(SDL_QUIT);
    if (frames > 600) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, recorder, {}, out, errors), 5) << errors.str();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x38, 0xB8, 0x1E, 0x9E}));
}

TEST_F(WindowHostTest, TheBiosTypesWhatTheHostsKeysAreLabelled) {
  // The X server's keyboard set to German: SDL reports the key in Y's place as Z, and the
  // BIOS gives the program what the key is labelled, at the key's own scan code.
  const std::string setxkbmap = findOnPath("setxkbmap");
  if (setxkbmap.empty()) GTEST_SKIP() << "setxkbmap is not installed";
  ASSERT_EQ(std::system((setxkbmap + " de").c_str()), 0);
  std::vector<uint16_t> keys;
  auto reader = [&keys](pc::Machine& m) {
    for (int i = 0; i < 4; ++i) {
      pc::Regs r;
      r.ax = 0;
      m.intr(0x16, r);
      keys.push_back(r.ax);
    }
    pc::Regs r;
    r.ax = 0x4C00;
    m.intr(0x21, r);
  };
  auto key = [](Uint32 type, SDL_Scancode sc, const char* text = nullptr) {
    pushKey(type, sc);
    if (text) pushText(text);
  };
  WindowOptions options;
  int frames = 0;
  options.onFrame = [&](uint64_t, bool running) {
    ++frames;
    // The keypad's 9 (PgUp to the BIOS, Num Lock being off) brings a text that is no other
    // key's.
    if (frames == 2) key(SDL_KEYDOWN, SDL_SCANCODE_KP_9, "9");
    if (frames == 3) key(SDL_KEYUP, SDL_SCANCODE_KP_9);
    if (frames == 5) key(SDL_KEYDOWN, SDL_SCANCODE_Y);  // labelled Z
    if (frames == 9) key(SDL_KEYUP, SDL_SCANCODE_Y);
    if (frames == 12) key(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON);  // labelled Ö
    if (frames == 16) key(SDL_KEYUP, SDL_SCANCODE_SEMICOLON);
    if (frames == 19) key(SDL_KEYDOWN, SDL_SCANCODE_RIGHTBRACKET, "+");  // the text tells
    if (frames == 23) key(SDL_KEYUP, SDL_SCANCODE_RIGHTBRACKET);
    if (!running || frames > 600) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, reader, {}, out, errors), 0) << errors.str();
  std::system((setxkbmap + " us").c_str());
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x4900, 0x157A, 0x2794, 0x1B2B}));
}

TEST_F(DesktopTest, OpensAtTwiceTheSizeAndAltEnterGoesFullScreenAndBack) {
  if (!startWindowManager()) GTEST_SKIP() << "no window manager (openbox) is installed";
  WindowOptions options;
  int frames = 0;
  std::vector<std::string> seen;
  auto look = [&] {
    SDL_Window* w = hostWindow();
    if (!w) return seen.push_back("no window");
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    const bool full = SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    seen.push_back(std::to_string(width) + "x" + std::to_string(height) + (full ? " full" : ""));
  };
  auto altEnter = [] { tapKey(SDL_SCANCODE_RETURN, KMOD_LALT); };
  options.onFrame = [&](uint64_t, bool) {
    ++frames;
    if (frames == 20 || frames == 100) {
      look();
      altEnter();
    }
    if (frames == 90 || frames == 200) look();
    if (frames == 201) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, testprog::run, {}, out, errors), 0) << errors.str();
  // Twice 640 x 480 with the frame above it in 1024 lines; full screen; back again.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"1280x960", "1280x1024 full", "1280x1024 full", "1280x960"}));
}

// A desktop of 1920 x 1080 with no window manager: full screen is the window's own doing.
class BareDesktopTest : public WindowHostTest {
 protected:
  const char* screen() const override { return "1920x1080x24"; }
};

// Without a window manager nobody answers SDL's full-screen request: the window makes itself
// full screen, and the picture stays whole and in its place on the screen (once drawn at
// +320,+60 inside the unchanged window and cut off, and so still after Alt+Enter again).
TEST_F(BareDesktopTest, AltEnterWithoutAWindowManagerGoesFullScreenAndBack) {
  WindowOptions options;
  int frames = 0;
  std::vector<std::string> seen;
  options.onFrame = [&](uint64_t, bool) {
    ++frames;
    if (frames % 60 == 0 && frames <= 240) {
      seen.push_back(lookAtTheScreen(hostWindow()).text());
      if (frames < 240) tapKey(SDL_SCANCODE_RETURN, KMOD_LALT);
    }
    if (frames == 241) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, testprog::run, {}, out, errors), 0) << errors.str();
  // Twice 640 x 480, centred on the screen, in the window or on the whole screen's black.
  const std::string windowed = "picture 320,60 1280x960 in window 320,60 1280x960";
  const std::string full = "picture 320,60 1280x960 in window 0,0 1920x1080";
  EXPECT_EQ(seen, (std::vector<std::string>{windowed, full, windowed, full}));
}

TEST_F(SmallDesktopTest, OpensAsLargeAsFitsAndMayNotGrowPastTheDesktopsMinimum) {
  if (!startWindowManager()) GTEST_SKIP() << "no window manager (openbox) is installed";
  WindowOptions options;
  int frames = 0, width = 0, height = 0, minW = 0, minH = 0;
  options.onFrame = [&](uint64_t, bool) {
    if (++frames == 20) {
      if (SDL_Window* w = hostWindow()) {
        SDL_GetWindowSize(w, &width, &height);
        SDL_GetWindowMinimumSize(w, &minW, &minH);
      }
      push(SDL_QUIT);
    }
  };
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, testprog::run, {}, out, errors), 0) << errors.str();
  // Below 640 x 480, at 4:3, within the desktop; no minimum larger than that.
  EXPECT_LE(width, 480);
  EXPECT_LE(height, 360);
  EXPECT_GE(width, 400);
  EXPECT_NEAR(double(width) / height, 4.0 / 3, 0.02);
  EXPECT_LE(minW, width);
  EXPECT_LE(minH, height);
}

// The window executables as a user starts them end with their run's status and nothing else:
// in the sanitize build, a leak that the system's libraries leave (D-Bus, which SDL uses) is
// no failure of theirs (tests/third-party-leaks.supp).
TEST_F(WindowHostTest, TheWindowExecutablesEndWithTheirRunsStatus) {
  const fs::path dir = fs::path(testing::TempDir()) / ("executables-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream(dir / "script.txt") << "wait 40\nkey 3\nexit 3\n";
    const std::vector<uint8_t> tune =
        modwriter::buildFromDescription("mod M.K.\nsample 1 pad\norder 0\ncell 0 0 0 C-2 01\n");
    std::ofstream(dir / "tune.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(tune.data()), std::streamsize(tune.size()));
  }
  struct Case {
    std::string command;
    int status;
  };
  const Case cases[] = {
      {"'" TARVENDEL_EXE "' --test-program --script script.txt", 3},
      {"'" GUSPLAY_EXE "' tune.mod --seconds 0.5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int raw = std::system(
        ("cd '" + dir.string() + "' && " + c.command + " </dev/null >/dev/null 2>errors.txt")
            .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << readFile(dir / "errors.txt");
    EXPECT_EQ(readFile(dir / "errors.txt").find("LeakSanitizer"), std::string::npos)
        << readFile(dir / "errors.txt");
  }
  fs::remove_all(dir);
}

TEST_F(WindowHostTest, CaptureKeysSaveTheShownPictureAndRecordTheSound) {
  const fs::path dir = fs::path(testing::TempDir()) / ("capture-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  WindowOptions options;
  options.overlay = [] { return std::vector<std::string>{"the overlay is not in a shot"}; };
  int frames = 0;
  auto tap = [](SDL_Scancode sc) { tapKey(sc); };
  // The card stands still from about frame 40 on: two shots of it, the second with the
  // overlay shown, are the same; a recording runs from frame 50 to 80.
  options.onFrame = [&](uint64_t, bool) {
    ++frames;
    if (frames == 50) tap(SDL_SCANCODE_F11);
    if (frames == 60) tap(SDL_SCANCODE_F12);
    if (frames == 62) tap(SDL_SCANCODE_F10);
    if (frames == 66) tap(SDL_SCANCODE_F12);
    if (frames == 80) tap(SDL_SCANCODE_F11);
    if (frames == 90) push(SDL_QUIT);
  };
  std::ostringstream out, errors;
  const int status = runWindow(options, testprog::run, {}, out, errors);
  fs::current_path(before);
  EXPECT_EQ(status, 0) << errors.str();
  EXPECT_NE(out.str().find("saved tarvendel-001.png"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("saved tarvendel-002.png"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("recorded tarvendel-001.wav"), std::string::npos) << out.str();
  const std::string first = readFile(dir / "tarvendel-001.png");
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == readFile(dir / "tarvendel-002.png")) << "the overlay got into the shot";
  // About half a second of 48 kHz stereo 16-bit sound.
  const auto bytes = fs::file_size(dir / "tarvendel-001.wav");
  EXPECT_GT(bytes, 44u + 48000u * 4 / 4);
  EXPECT_LT(bytes, 44u + 48000u * 4 * 2);
}

// A watched issue whose folder saves a new build at a given frame (the test program stands
// for the reader), and a way back that takes a given number of frames.
class FakeWatch final : public WatchedIssue {
 public:
  class Way final : public WayBack {
   public:
    explicit Way(FakeWatch& watch) : watch_(watch) {}
    bool active() const override { return watch_.wayFrames > 0; }
    void onFrame(pc::Machine&, const ReaderView&) override {
      --watch_.wayFrames;
      ++watch_.framesOnTheWay;
    }

   private:
    FakeWatch& watch_;
  };

  bool poll(int) override {
    if (!saveNow || built) return false;
    built = true;
    return true;
  }
  Program program() override {
    ++programs;
    Program p;
    p.entry = [this](pc::Machine& m) {
      ++runs;
      testprog::run(m);
    };
    return p;
  }
  pc::MachineConfig machine() const override { return {}; }
  std::unique_ptr<WayBack> wayBack(const ReaderView&) override {
    return std::make_unique<Way>(*this);
  }
  std::vector<std::string> notice() const override { return {}; }

  bool saveNow = false, built = false;
  int programs = 0, runs = 0, wayFrames = 30, framesOnTheWay = 0;
};

TEST_F(WindowHostTest, ANewBuildStartsTheProgramAfreshAndThePictureStandsOnTheWayBack) {
  FakeWatch watch;
  WindowOptions options;
  options.watch = &watch;
  int frames = 0;
  uint64_t presentedAtTheBuild = 0, presentedOnTheWay = 0, presentedAtTheEnd = 0;
  bool closed = false;
  options.onFrame = [&](uint64_t presented, bool running) {
    ++frames;
    if (frames == 60) {
      watch.saveNow = true;
      presentedAtTheBuild = presented;
    }
    if (watch.built && watch.wayFrames > 0) presentedOnTheWay = presented;
    // Back there: the second run ends with Esc, as the first would have.
    if (watch.framesOnTheWay == 30 && frames == 200) push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    if (frames == 203) push(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    if (!running && watch.runs == 2 && !closed) {
      closed = true;
      presentedAtTheEnd = presented;
      push(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    }
    if (frames > 3000) push(SDL_QUIT);  // never hang the suite
  };
  std::ostringstream out, errors;
  const int status = runWindow(
      options, [&](pc::Machine& m) { ++watch.runs, testprog::run(m); }, {}, out, errors);
  EXPECT_EQ(status, 0) << errors.str();
  EXPECT_EQ(watch.programs, 1);
  EXPECT_EQ(watch.runs, 2);
  EXPECT_EQ(watch.framesOnTheWay, 30);
  // Nothing presented on the way back, the card of the fresh run once there.
  EXPECT_EQ(presentedOnTheWay, presentedAtTheBuild);
  EXPECT_GT(presentedAtTheEnd, presentedAtTheBuild);
  EXPECT_TRUE(closed);
}

TEST_F(WindowHostTest, ACallersKeysPauseAndQuitAndNeverReachTheMachine) {
  // As the player tool uses them: Space pauses and resumes, q quits; the machine sees only
  // the keys the caller passes on.
  std::vector<uint8_t> bytes;
  auto recorder = [&bytes](pc::Machine& m) {
    m.setVector(0x09, m.installHandler(0x2000, "record", [&](pc::Regs&) {
      bytes.push_back(m.in8(0x60));
      m.out8(pc::kPicCommandPort, pc::kEndOfInterrupt);
    }));
    for (;;) m.waitUntil(m.now() + pc::kPicosPerSecond);
  };
  WindowOptions options;
  options.hostKey = [](int32_t key) {
    if (key == SDLK_SPACE) return WindowOptions::KeyUse::Pause;
    if (key == SDLK_q) return WindowOptions::KeyUse::Quit;
    return WindowOptions::KeyUse::Pass;
  };
  auto tap = [](SDL_Scancode sc, SDL_Keycode sym) { tapKey(sc, 0, sym); };
  int frames = 0;
  std::chrono::steady_clock::time_point lastFrameAt;
  double longestGap = 0;
  int resumedFrame = 0;
  SDL_TimerID resume = 0;
  options.onFrame = [&](uint64_t, bool) {
    ++frames;
    const auto now = std::chrono::steady_clock::now();
    if (frames > 10)
      longestGap = std::max(longestGap, std::chrono::duration<double>(now - lastFrameAt).count());
    lastFrameAt = now;
    if (frames == 10) {
      tap(SDL_SCANCODE_SPACE, SDLK_SPACE);
      // A second later, from SDL's timer thread: Space again.
      resume = SDL_AddTimer(
          1000,
          [](Uint32, void*) -> Uint32 {
            tapKey(SDL_SCANCODE_SPACE, 0, SDLK_SPACE);
            return 0;
          },
          nullptr);
    }
    // A and q once the pause is over (under load the window may take the events late).
    if (resumedFrame == 0 && longestGap >= 0.5) {
      resumedFrame = frames;
      tap(SDL_SCANCODE_A, SDLK_a);
    }
    if (resumedFrame > 0 && frames == resumedFrame + 10) tap(SDL_SCANCODE_Q, SDLK_q);
    if (frames > 600) push(SDL_QUIT);
  };
  SDL_Init(SDL_INIT_TIMER);
  std::ostringstream out, errors;
  EXPECT_EQ(runWindow(options, recorder, {}, out, errors), 0) << errors.str();
  if (resume) SDL_RemoveTimer(resume);
  EXPECT_LT(frames, resumedFrame + 20);  // q ended the run at once
  // Virtual time stood while paused: no frame ended for most of that second.
  EXPECT_GE(longestGap, 0.5);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x1E, 0x9E}));  // only A, not Space nor q
}

TEST(WindowHostNoDisplay, SaysSoAndFails) {
  const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");  // SDL then falls back to a driver that shows nothing
  std::ostringstream out, errors;
  EXPECT_NE(runWindow(WindowOptions{}, testprog::run, {}, out, errors), 0);
  EXPECT_NE(errors.str().find("no display"), std::string::npos) << errors.str();
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace host
