// The window host under an X server of its own (Xvfb); skipped where Xvfb is not installed.
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testprog/testprog.h"

// SDL's use of D-Bus leaves a buffer that the leak checker of sanitizer builds reports; it is
// the system library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace host {
namespace {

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
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: what a test sets up on the server (its keyboard layout) stays when the
      // client that set it has gone.
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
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
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  static void push(Uint32 type, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }

  pid_t server_ = -1;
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
      m.out8(0x20, 0x20);
    }));
    m.waitFor([&] { return !bytes.empty() && bytes.back() == 0x9E; });
    pc::Regs r;
    r.ax = 0x4C05;
    m.intr(0x21, r);
  };
  auto key = [](Uint32 type, SDL_Scancode sc, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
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
    for (int i = 0; i < 3; ++i) {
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
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
    if (!text) return;
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    SDL_strlcpy(t.text.text, text, sizeof t.text.text);
    SDL_PushEvent(&t);
  };
  WindowOptions options;
  int frames = 0;
  options.onFrame = [&](uint64_t, bool running) {
    ++frames;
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
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x157A, 0x2794, 0x1B2B}));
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
