// The web host: the reader on the virtual PC inside a web page, built with emscripten.
//
// The program blocks as it does natively; the pacer hands control back to the browser
// whenever virtual time has run ahead of the wall clock (about once a frame), through an
// asynchronous wait that the page ends early when a key comes (ASYNCIFY unwinds and rewinds
// the program's stack around it). The picture goes to the page's canvas at each frame end
// where it changed, the sound to the page's audio worklet, keys come from the page as set-1
// scan codes. A hidden tab stops the machine until it is shown again.
//
// The whole program's edition also runs scripts (web_scripts.cpp).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "host/host.h"
#include "host/key_queue.h"
#include "host/keymap.h"
#include "host/layout.h"
#include "host/programs.h"
#include "host/wall_clock.h"
#include "host/web/web_machine.h"
#include "platform/audio.h"
#include "platform/bios.h"
#include "platform/vga.h"

// The page's side (library.js).
extern "C" {
// Waits up to `millis` for the browser, or until a key arrives.
void tarv_wait(int millis);
int tarv_hidden();
// The audio worklet's queue in milliseconds; below 0 while the sound has not started.
double tarv_audio_queued();
void tarv_show(const uint8_t* rgba, int width, int height, int graphics);
void tarv_sound(const int16_t* frames, int count);
void tarv_started(void* host, int audioRate);
void tarv_ended(int code);
}

namespace host {

namespace {

// What the worklet's queue should hold in steady state: little, for a short way from the
// picture to the ear, and enough that the page's timer jitter does not run it dry.
constexpr double kAudioTargetMillis = 22;

class WebHost {
 public:
  explicit WebHost(pc::Machine& machine) : machine_(machine) {}

  // Runs the program; never returns, so the page keeps the machine it ended on.
  [[noreturn]] void run(const ProgramEntry& program);
  void key(pc::KeyCode key, bool down) {
    if (ended_) return;
    down ? keys_.press(key) : keys_.release(key);
  }
  // What a press of `key` typed in the page's keyboard layout, for the BIOS's translation,
  // before the machine sees the key.
  void learnTyped(pc::KeyCode key, KeyLevel level, char32_t typed) {
    if (ended_ || !inTypingArea(key)) return;
    pc::KeyLayout layout = machine_.bios().keyLayout();
    if (host::learnTyped(layout, key, level, typed)) machine_.bios().setKeyLayout(layout);
  }
  void pause() {
    if (!ended_) keys_.pause();
  }
  double virtualMillis() const { return double(machine_.now()) / double(pc::kPicosPerMilli); }
  const pc::Vga::Picture& shown() { return machine_.vga().shownPicture(); }

 private:
  pc::Time pace(pc::Time target);
  void present();

  pc::Machine& machine_;
  KeyQueue keys_;
  WallClock clock_;
  uint64_t presentedVersion_ = 0;
  bool presented_ = false;
  bool ended_ = false;
  std::vector<uint8_t> rgba_;
};

pc::Time WebHost::pace(pc::Time target) {
  keys_.inject(machine_);
  for (;;) {
    if (tarv_hidden()) {
      // A hidden tab stops the machine; it goes on from where it was when shown again.
      while (tarv_hidden()) tarv_wait(200);
      clock_.start(machine_.now());
    }
    const double queued = tarv_audio_queued();
    if (queued >= 0) clock_.followAudio(queued, kAudioTargetMillis);
    if (!keys_.empty()) return std::clamp(clock_.now(), machine_.now(), target);
    const pc::Time wait = clock_.waitBefore(target);
    if (wait == 0) return target;
    tarv_wait(int(wait / pc::kPicosPerMilli));
  }
}

void WebHost::present() {
  pc::Vga& vga = machine_.vga();
  if (presented_ && vga.shownVersion() == presentedVersion_) return;
  presented_ = true;
  presentedVersion_ = vga.shownVersion();
  const pc::Vga::Picture& picture = vga.shownPicture();
  rgba_.resize(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t px = picture.pixels[i];
    rgba_[i * 4] = uint8_t(px >> 16);
    rgba_[i * 4 + 1] = uint8_t(px >> 8);
    rgba_[i * 4 + 2] = uint8_t(px);
    rgba_[i * 4 + 3] = 255;
  }
  tarv_show(rgba_.data(), picture.width, picture.height, vga.graphics() ? 1 : 0);
}

void WebHost::run(const ProgramEntry& program) {
  machine_.audio().setSink(
      [](std::span<const int16_t> frames) { tarv_sound(frames.data(), int(frames.size() / 2)); });
  machine_.vga().setFrameListener([this] { present(); });
  clock_.start(machine_.now());
  machine_.setPacer([this](pc::Time target) { return pace(target); });
  tarv_started(this, pc::AudioTimeline::kOutputRate);
  const pc::RunEnded ended = machine_.run([&] { program(machine_); });
  int code = 0;
  if (ended.why == pc::RunEnded::Why::Exit) code = ended.code;
  if (ended.why == pc::RunEnded::Why::Crash) {
    std::fputs("tarvendel: the program crashed\n", stderr);
    code = 1;
  }
  tarv_ended(code);
  // The screen the program ended on stays for as long as the page, with no handler of the
  // program entered again and the keys going nowhere.
  ended_ = true;
  machine_.cli();
  for (;;) machine_.waitUntil(machine_.now() + 10 * pc::kPicosPerMilli);
}

}  // namespace
}  // namespace host

extern "C" {

// A key of the page: its set-1 make code, whether E0h comes first, pressed or let go. For a
// press, `typed` is the character it typed (0 for none) at `level` (0 plain, 1 with Shift, 2
// with AltGr).
EMSCRIPTEN_KEEPALIVE void web_key(void* host, int make, int extended, int down, int typed,
                                  int level) {
  auto* web = static_cast<host::WebHost*>(host);
  const pc::KeyCode key{uint8_t(make), extended != 0};
  if (down && typed > 0) {
    const host::KeyLevel levels[] = {host::KeyLevel::Plain, host::KeyLevel::Shifted,
                                     host::KeyLevel::AltGr};
    web->learnTyped(key, levels[std::clamp(level, 0, 2)], char32_t(typed));
  }
  web->key(key, down != 0);
}

EMSCRIPTEN_KEEPALIVE void web_pause(void* host) { static_cast<host::WebHost*>(host)->pause(); }

// The machine's virtual time in milliseconds.
EMSCRIPTEN_KEEPALIVE double web_virtual_millis(void* host) {
  return static_cast<host::WebHost*>(host)->virtualMillis();
}

// The picture shown now: its pixels (0xRRGGBB each), with its width and height at `size`.
EMSCRIPTEN_KEEPALIVE const uint32_t* web_shown_picture(void* host, int* size) {
  const pc::Vga::Picture& picture = static_cast<host::WebHost*>(host)->shown();
  size[0] = picture.width;
  size[1] = picture.height;
  return picture.pixels.data();
}

// Where the picture goes on a screen area of the given size, as in the window: four ints
// (x, y, width, height) at `rect`.
EMSCRIPTEN_KEEPALIVE void web_layout(int width, int height, int pictureWidth, int pictureHeight,
                                     int* rect) {
  const host::Rect r = host::pictureRect(width, height, pictureWidth, pictureHeight);
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = r.w;
  rect[3] = r.h;
}

}  // extern "C"

int main() {
  const host::Program program = host::readerProgramWithoutOverlay(pc::Gf1Options{});
  host::Session session(host::webMachine(), program.setups);
  host::WebHost web(session.machine());
  web.run(program.entry);
}
