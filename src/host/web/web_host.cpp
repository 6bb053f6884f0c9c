// The web host: the reader on the virtual PC inside a web page, built with emscripten.
//
// The program blocks as it does natively; the pacer (web_pacer.cpp) hands control back to
// the browser whenever virtual time has run far enough ahead of the wall clock, or while
// sound plays, of the sound's queue. The picture goes to the page's canvas at each frame end
// where it changed; the sound, taken to the audio context's own rate here, goes to the page's
// audio worklet in one block a wake-up; keys come from the page as set-1 scan codes.
//
// The whole program's edition also runs scripts (web_scripts.cpp).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "host/common/host.h"
#include "host/common/key_queue.h"
#include "host/common/keymap.h"
#include "host/common/layout.h"
#include "host/common/programs.h"
#include "host/web/web_machine.h"
#include "host/web/web_pacer.h"
#include "platform/audio.h"
#include "platform/bios.h"
#include "platform/vga.h"

// The page's side (library.js).
extern "C" {
// The picture as RGBA bytes, of which the rows from `top` to before `bottom` changed;
// returns 0 where the page did not draw it.
int tarv_show(const uint8_t* rgba, int width, int height, int graphics, int top, int bottom);
// Interleaved stereo frames at the audio context's rate, full scale at 1.
void tarv_sound(const float* frames, int count);
void tarv_started(void* host);
void tarv_ended(int code);
}

namespace host {

namespace {

bool blackRow(const pc::Vga::Picture& picture, int row) {
  const uint32_t* px = picture.pixels.data() + size_t(row) * size_t(picture.width);
  return std::all_of(px, px + picture.width, [](uint32_t v) { return (v & 0xFFFFFFu) == 0; });
}

class WebHost {
 public:
  explicit WebHost(pc::Machine& machine)
      : machine_(machine), pacer_(machine, keys_, [this] { sendSound(); }) {}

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
  // The picture shown now as 0x00RRGGBB pixels, as the other hosts have it.
  const pc::Vga::Picture& shown();

 private:
  void takeSound(std::span<const int16_t> frames);
  void sendSound();
  void present();

  pc::Machine& machine_;
  KeyQueue keys_;
  WebPacer pacer_;
  uint64_t presentedVersion_ = 0;
  bool ended_ = false;
  // The size of the picture last drawn on the canvas (0 before the first), and the rows not
  // yet drawn there.
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  pc::Vga::Rows pending_;
  pc::Vga::Picture shownRgb_;
  // The sound at the audio context's rate (`soundRate_`), waiting for the next wake-up;
  // `resampler_` takes the timeline's rate there when the two differ.
  int soundRate_ = 0;
  std::unique_ptr<pc::Resampler> resampler_;
  std::vector<float> converted_;
  std::vector<float> sound_;
};

void WebHost::takeSound(std::span<const int16_t> frames) {
  // Sound the page cannot play yet (before the first key, in a hidden tab) is let go.
  const int rate = pacer_.soundRate();
  if (!pacer_.soundPlays() || rate == 0) return;
  if (rate != soundRate_) {
    soundRate_ = rate;
    resampler_.reset();
    if (rate != pc::AudioTimeline::kOutputRate) {
      resampler_ = std::make_unique<pc::Resampler>(pc::AudioTimeline::kOutputRate, rate);
    }
  }
  converted_.resize(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) converted_[i] = float(frames[i]) * (1.0f / 32768);
  const std::span<const float> out = resampler_ ? resampler_->process(converted_) : converted_;
  sound_.insert(sound_.end(), out.begin(), out.end());
}

void WebHost::sendSound() {
  // Everything rendered up to now goes in this block, not only what the last of the
  // timeline's own flushes handed out.
  machine_.audio().flush();
  if (sound_.empty()) return;
  tarv_sound(sound_.data(), int(sound_.size() / 2));
  sound_.clear();
}

void WebHost::present() {
  pc::Vga& vga = machine_.vga();
  // Taken at every frame, so that what changed while nothing was drawn is not lost.
  pending_.add(vga.takeChangedRows());
  if (drawnWidth_ > 0 && vga.shownVersion() == presentedVersion_) return;
  // The VGA lays the picture out as the canvas takes it (run()), so the page draws it
  // straight from here. A new size (a mode change, the first picture) is drawn whole, as is
  // a changed picture with no rows named.
  const pc::Vga::Picture& picture = vga.shownPicture();
  const bool fresh = picture.width != drawnWidth_ || picture.height != drawnHeight_;
  if (fresh || pending_.empty()) pending_ = {0, picture.height};
  pending_ = {std::max(pending_.top, 0), std::min(pending_.bottom, picture.height)};
  // A canvas given a new size starts clear, which shows as black (the page clears it for a
  // new edition too): black rows above and below the rest of its first picture need not be
  // drawn. The prompt's first frames are black but for a few rows.
  if (fresh) {
    while (pending_.top < pending_.bottom && blackRow(picture, pending_.top)) ++pending_.top;
    while (pending_.bottom > pending_.top && blackRow(picture, pending_.bottom - 1)) {
      --pending_.bottom;
    }
  }
  // The page draws only while this edition is the one shown: rows it did not draw wait.
  if (tarv_show(reinterpret_cast<const uint8_t*>(picture.pixels.data()), picture.width,
                picture.height, vga.graphics() ? 1 : 0, pending_.top, pending_.bottom) == 0) {
    return;
  }
  pacer_.pictureChanged();
  presentedVersion_ = vga.shownVersion();
  drawnWidth_ = picture.width;
  drawnHeight_ = picture.height;
  pending_ = {};
}

const pc::Vga::Picture& WebHost::shown() {
  const pc::Vga::Picture& picture = machine_.vga().shownPicture();
  shownRgb_.width = picture.width;
  shownRgb_.height = picture.height;
  shownRgb_.pixels.resize(picture.pixels.size());
  // The bytes R, G, B, 255 (the word 0xFFBBGGRR) back to 0x00RRGGBB.
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t px = picture.pixels[i];
    shownRgb_.pixels[i] = ((px & 0xFFu) << 16) | (px & 0xFF00u) | ((px >> 16) & 0xFFu);
  }
  return shownRgb_;
}

void WebHost::run(const ProgramEntry& program) {
  machine_.audio().setSink([this](std::span<const int16_t> frames) { takeSound(frames); });
  machine_.vga().setPixelOrder(pc::Vga::PixelOrder::Rgba);
  machine_.vga().setFrameListener([this] { present(); });
  pacer_.start();
  machine_.setPacer([this](pc::Time target) { return pacer_.pace(target); });
  tarv_started(this);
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
