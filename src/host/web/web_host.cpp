// The web host: the reader on the virtual PC inside a web page, built with emscripten.
//
// The program blocks as it does natively; the pacer hands control back to the browser
// whenever virtual time has run far enough ahead of the wall clock, or while sound plays, of
// the sound's queue, through an asynchronous wait that the page ends early when a key comes
// (ASYNCIFY unwinds and rewinds the program's stack around it). While sound plays, the
// wait ends at the audio worklet's next call where each call takes one buffer of the sound
// device (about every 20 ms), else by timer (about once a frame, every 30 ms while the
// picture stands still). The picture goes to the page's canvas at each frame
// end where it changed; the sound, taken to the audio context's own rate here, goes to the page's
// audio worklet in one block a wake-up; keys come from the page as set-1 scan codes. A hidden tab
// stops the machine until it is shown again.
//
// What the page can change (keys, the tab's visibility, the sound's queue and rate) changes
// only while the browser has control, so the pacer asks the page about it once a wake-up,
// not at every event of the machine.
//
// The whole program's edition also runs scripts (web_scripts.cpp).
#include <emscripten.h>

#include <algorithm>
#include <chrono>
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
#include "host/common/scaler.h"
#include "host/common/wall_clock.h"
#include "host/web/web_machine.h"
#include "host/web/web_screen.h"
#include "platform/audio.h"
#include "platform/bios.h"
#include "platform/vga.h"
#include "resources/assets.h"

// The page's side (library.js).
extern "C" {
// Waits up to `millis` for the browser, or until a key arrives; with `untilCall`, until the
// sound worklet's next call instead, where its calls can wake the machine.
void tarv_wait(int millis, int untilCall);
int tarv_hidden();
// The audio worklet's queue in milliseconds; below 0 while the sound has not started.
double tarv_audio_queued();
// The audio context's rate, frames a second.
int tarv_audio_rate();
// The sound device's buffer in milliseconds where each of the worklet's calls takes one and
// wakes the machine when it waits for that; else 0.
double tarv_audio_call_millis();
// Rows `top` to before `bottom` of the picture, as RGBA bytes from the first of them on;
// returns 0 where the page did not draw them.
int tarv_show(const uint8_t* rgba, int width, int height, int graphics, int top, int bottom);
// Interleaved stereo frames at the audio context's rate, full scale at 1.
void tarv_sound(const float* frames, int count);
// What the screen says (UTF-8) and which screen it is (ScreenShown, with the article's title).
void tarv_screen(const char* text, int length, int kind, int menu, int article, int page, int pages,
                 const char* title, int titleLength);
void tarv_started(void* host);
void tarv_ended(int code);
}

namespace host {

namespace {

// While sound plays, the least the worklet's queue should hold, as it is when the machine
// wakes up: little, for a short way to the ear, and enough that a late timer does not run
// it dry. It holds one lead more just after the machine has run.
constexpr double kAudioTargetMillis = 15;
// The queue as the page reads it moves in steps of the sound device's buffer (10 ms or so),
// which the audio thread fills in one go: the pace goes by what the wall clock says has been
// played since the last run, and takes only this share of the difference from each reading.
constexpr double kQueueTrust = 0.2;
// Paced by the sound, the queue never holds more than the target and a lead (and the ring
// it goes through holds 170 ms): more means the sound device has stopped taking it, and then
// the wall clock sets the pace, so that the program goes on, and the sound is let go.
constexpr double kStalledMillis = 120;
// How far virtual time runs ahead between wake-ups: a frame; while the picture stands still,
// nearly two, as then the wake-ups, each costing the browser more than the frame's work, can
// come about half as often. With the queue's target, and the reading's step of a device
// buffer, that keeps what the page reports queued below 50 ms.
constexpr pc::Time kLead = WallClock::kLead;
constexpr pc::Time kStillLead = 30 * pc::kPicosPerMilli;
// Wake-ups with no new picture before the lead grows.
constexpr int kStillWakeUps = 2;
// The wall clock starts this far ahead of the machine. The reader's start sets text mode,
// 21 ms of the BIOS's bus cycles, and its prompt is on the next frame: a machine that got
// there faster than the wall clock, by more than a lead, would wait for the browser (a timer,
// which comes late on a loading page) before it shows the prompt. The machine only runs
// behind the wall clock by this much until it next waits for it, or sound sets its pace.
constexpr pc::Time kStartLead = 16 * pc::kPicosPerMilli;
// Where the worklet's calls wake the machine, each just after the sound device has taken a
// buffer, the queue read then is exact: the machine makes the next buffer and this much more,
// which the next call leaves in the queue.
constexpr double kCallSpareMillis = 5;

bool blackRow(const uint32_t* pixels, int width, int row) {
  const uint32_t* px = pixels + size_t(row) * size_t(width);
  return std::all_of(px, px + width, [](uint32_t v) { return (v & 0xFFFFFFu) == 0; });
}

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
  // The picture shown now as 0x00RRGGBB pixels, as the other hosts have it.
  const pc::Vga::Picture& shown();
  // The size in device pixels that the page shows the picture at.
  void setTarget(Size target) {
    if (target == target_) return;
    target_ = target;
    redraw_ = true;
  }

 private:
  pc::Time pace(pc::Time target);
  // Hands control to the browser for up to `millis`, with the sound made so far sent first;
  // with `untilCall`, until the worklet's next call instead, where that can wake it.
  void yieldToPage(int millis, bool untilCall = false);
  // What the page holds now: the tab's visibility, the sound's queue and rate.
  void lookAtPage();
  void takeSound(std::span<const int16_t> frames);
  void sendSound();
  void present();
  // The size the canvas takes the picture at: its own where the page's size is a whole
  // multiple of it (the canvas scales it up pixel by pixel), else the page's, resampled.
  Size canvasSize(const pc::Vga::Picture& picture) const;
  void tellScreen();

  pc::Machine& machine_;
  KeyQueue keys_;
  WallClock clock_;
  uint64_t presentedVersion_ = 0;
  bool ended_ = false;
  // The size of the picture last drawn on the canvas (0 before the first), and the rows not
  // yet drawn there.
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  pc::Vga::Rows pending_;
  pc::Vga::Picture shownRgb_;
  Size target_;
  bool redraw_ = false;  // the picture is drawn whole at the next frame
  AreaScaler scaler_;
  // The resampled picture goes to the page a band of rows at a time, so that no scaled copy
  // of it is kept.
  static constexpr int kBandRows = 64;
  std::vector<uint32_t> band_;
  ScreenText screen_{tarv::issueAssets()};
  // The page as it was at the last wake-up.
  bool hidden_ = false;
  double audioQueued_ = -1;
  // The sound device's buffer in milliseconds where the worklet's calls wake the machine.
  double callMillis_ = 0;
  // Whether the page was looked at since the machine last ran on.
  bool freshLook_ = false;
  // The pace is set by the sound's queue, not the wall clock.
  bool audioPaced_ = false;
  // The queue, in milliseconds, as it was estimated just after the last run, and when.
  double queueAfterRun_ = -1;
  WallClock::Clock::time_point lastRunAt_;
  // Virtual time may run without asking the page again up to here.
  pc::Time horizon_ = 0;
  pc::Time lead_ = kLead;
  bool pictureChanged_ = false;
  int stillWakeUps_ = 0;
  // The sound at the audio context's rate (`soundRate_`), waiting for the next wake-up;
  // `resampler_` takes the timeline's rate there when the two differ.
  int soundRate_ = 0;
  std::unique_ptr<pc::Resampler> resampler_;
  std::vector<float> converted_;
  std::vector<float> sound_;
};

void WebHost::lookAtPage() {
  freshLook_ = true;
  hidden_ = tarv_hidden() != 0;
  audioQueued_ = tarv_audio_queued();
  if (audioQueued_ > kStalledMillis) audioQueued_ = -1;
  const int rate = audioQueued_ >= 0 ? tarv_audio_rate() : 0;
  callMillis_ = audioQueued_ >= 0 ? tarv_audio_call_millis() : 0;
  if (rate > 0 && rate != soundRate_) {
    soundRate_ = rate;
    resampler_.reset();
    if (rate != pc::AudioTimeline::kOutputRate) {
      resampler_ = std::make_unique<pc::Resampler>(pc::AudioTimeline::kOutputRate, rate);
    }
  }
}

void WebHost::yieldToPage(int millis, bool untilCall) {
  stillWakeUps_ = pictureChanged_ ? 0 : stillWakeUps_ + 1;
  pictureChanged_ = false;
  lead_ = stillWakeUps_ >= kStillWakeUps ? kStillLead : kLead;
  sendSound();
  tarv_wait(millis, untilCall ? 1 : 0);
  lookAtPage();
}

void WebHost::takeSound(std::span<const int16_t> frames) {
  // Sound the page cannot play yet (before the first key, in a hidden tab) is let go.
  if (audioQueued_ < 0 || soundRate_ == 0) return;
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

pc::Time WebHost::pace(pc::Time target) {
  keys_.inject(machine_);
  // Most events of a frame lie before the horizon: they run with no call to the page.
  if (target <= horizon_ && keys_.empty()) return target;
  for (;;) {
    if (hidden_) {
      // A hidden tab stops the machine; it goes on from where it was when shown again.
      while (hidden_) yieldToPage(200);
      clock_.start(machine_.now());
      queueAfterRun_ = -1;
    }
    const pc::Time now = machine_.now();
    if (audioQueued_ >= 0) {
      // While sound plays, its queue sets the pace, and so virtual time follows the sound
      // device's clock: after each wake-up the machine runs until the queue and what it
      // makes reach the target and one lead beyond, then waits for one lead. A late timer
      // leaves less in the queue, and the next run makes up for it.
      if (!audioPaced_) queueAfterRun_ = -1;
      audioPaced_ = true;
      if (!keys_.empty()) return now;
      if (freshLook_) {
        freshLook_ = false;
        double ahead = 0;
        if (callMillis_ > 0) {
          // Woken by the worklet's call (or by a key, with the next call nearer): what the
          // queue holds now must last until just after the next call.
          ahead = std::max(0.0, kCallSpareMillis + callMillis_ - audioQueued_);
          queueAfterRun_ = -1;
        } else {
          const auto wall = WallClock::Clock::now();
          double queued = audioQueued_;
          if (queueAfterRun_ >= 0) {
            const double played =
                std::chrono::duration<double, std::milli>(wall - lastRunAt_).count();
            const double expected = queueAfterRun_ - played;
            queued = std::max(0.0, expected + kQueueTrust * (audioQueued_ - expected));
          }
          const double lead = double(lead_) / double(pc::kPicosPerMilli);
          ahead = std::max(0.0, kAudioTargetMillis + lead - queued);
          queueAfterRun_ = queued + ahead;
          lastRunAt_ = wall;
        }
        horizon_ = now + pc::Time(ahead * double(pc::kPicosPerMilli));
        if (target <= horizon_) return target;
      }
      // Up to the horizon itself, so that the sound sent reaches it.
      if (now < horizon_) return horizon_;
      // Where calls wake the machine, one comes a buffer after the last; should the device
      // stop, the page ends the wait.
      yieldToPage(int(lead_ / pc::kPicosPerMilli), callMillis_ > 0);
      continue;
    }
    // Without sound (before the first key or click, or with no audio in the browser) the
    // wall clock sets the pace.
    if (audioPaced_) {
      audioPaced_ = false;
      clock_.start(now);
    }
    const pc::Time wait = clock_.waitBefore(target, lead_);
    const pc::Time wall = clock_.now();
    horizon_ = wall + lead_;
    if (!keys_.empty()) return std::clamp(wall, now, target);
    if (wait == 0) return target;
    yieldToPage(int(wait / pc::kPicosPerMilli));
  }
}

Size WebHost::canvasSize(const pc::Vga::Picture& picture) const {
  const Size own{picture.width, picture.height};
  if (target_.w <= 0 || target_.h <= 0) return own;
  const bool whole =
      target_.w % own.w == 0 && target_.h % own.h == 0 && target_.w / own.w == target_.h / own.h;
  return whole ? own : target_;
}

void WebHost::present() {
  pc::Vga& vga = machine_.vga();
  // Taken at every frame, so that what changed while nothing was drawn is not lost.
  pending_.add(vga.takeChangedRows());
  if (drawnWidth_ > 0 && !redraw_ && vga.shownVersion() == presentedVersion_) return;
  // The VGA lays the picture out as the canvas takes it (run()), so the page draws it
  // straight from here, or resampled, a band of rows at a time. A new size (a mode change,
  // the first picture, the page's new size) is drawn whole, as is a changed picture with no
  // rows named.
  const pc::Vga::Picture& picture = vga.shownPicture();
  const Size size = canvasSize(picture);
  const bool fresh = size.w != drawnWidth_ || size.h != drawnHeight_;
  if (fresh || redraw_ || pending_.empty()) pending_ = {0, picture.height};
  pending_ = {std::max(pending_.top, 0), std::min(pending_.bottom, picture.height)};
  // A canvas given a new size starts clear, which shows as black (the page clears it for a
  // new edition too): black rows above and below the rest of its first picture need not be
  // drawn (nor the scaled rows that only they reach). The prompt's first frames are black
  // but for a few rows.
  pc::Vga::Rows rows = pending_;
  if (fresh) {
    const uint32_t* px = picture.pixels.data();
    while (rows.top < rows.bottom && blackRow(px, picture.width, rows.top)) ++rows.top;
    while (rows.bottom > rows.top && blackRow(px, picture.width, rows.bottom - 1)) --rows.bottom;
  }
  const int graphics = vga.graphics() ? 1 : 0;
  // The page draws only while this edition is the one shown: rows it did not draw wait.
  if (size.w == picture.width && size.h == picture.height) {
    const uint32_t* first = picture.pixels.data() + size_t(rows.top) * size_t(picture.width);
    if (tarv_show(reinterpret_cast<const uint8_t*>(first), size.w, size.h, graphics, rows.top,
                  rows.bottom) == 0) {
      return;
    }
  } else {
    rows = scaler_.reached({picture.width, picture.height}, rows, size);
    band_.resize(size_t(size.w) * size_t(std::min(kBandRows, std::max(rows.bottom - rows.top, 1))));
    int top = rows.top;
    do {
      const pc::Vga::Rows part{top, std::min(top + kBandRows, rows.bottom)};
      scaler_.draw(picture.pixels, part, band_.data());
      if (tarv_show(reinterpret_cast<const uint8_t*>(band_.data()), size.w, size.h, graphics,
                    part.top, part.bottom) == 0) {
        return;
      }
      top = part.bottom;
    } while (top < rows.bottom);
  }
  pictureChanged_ = true;
  presentedVersion_ = vga.shownVersion();
  drawnWidth_ = size.w;
  drawnHeight_ = size.h;
  redraw_ = false;
  if (screen_.update(machine_, pending_)) tellScreen();
  pending_ = {};
}

void WebHost::tellScreen() {
  const std::string& text = screen_.text();
  const ScreenShown& s = screen_.shown();
  const std::string title = screen_.title(s.article);
  tarv_screen(text.data(), int(text.size()), int(s.kind), s.menu, s.article, s.page, s.pages,
              title.data(), int(title.size()));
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
  lookAtPage();
  clock_.start(machine_.now() + kStartLead);
  machine_.setPacer([this](pc::Time target) { return pace(target); });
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

// Where the picture goes on the page's screen area of the given size in device pixels: four
// ints (x, y, width, height) at `rect`.
EMSCRIPTEN_KEEPALIVE void web_layout(int width, int height, int* rect) {
  const host::Rect r = host::pagePictureRect(width, height);
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = r.w;
  rect[3] = r.h;
}

// The size in device pixels the page shows the picture at.
EMSCRIPTEN_KEEPALIVE void web_target(void* host, int width, int height) {
  static_cast<host::WebHost*>(host)->setTarget({width, height});
}

}  // extern "C"

int main() {
  const host::Program program = host::readerProgramWithoutOverlay(pc::Gf1Options{});
  host::Session session(host::webMachine(), program.setups);
  host::WebHost web(session.machine());
  web.run(program.entry);
}
