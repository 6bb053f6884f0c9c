// The web host: the reader on the virtual PC inside a web page, built with emscripten.
//
// The program blocks as it does natively; the pacer (web_pacer.cpp) hands control back to
// the browser whenever virtual time has run far enough ahead of the wall clock, or while
// sound plays, of the sound's queue. The picture goes to the page's canvas at each frame end
// where it changed; the sound, taken to the audio context's own rate here, goes to the page's
// audio worklet in one block a wake-up; keys come from the page as set-1 scan codes.
//
// The host follows what the reader shows (ReaderView) and tells the page when it changes; a
// walk (the page's links, Back and Forward, a tapped menu row) reaches a screen by the keys a
// reader would press, and one asked for by an address runs virtual time as fast as the
// machine can (the pacer's Fast), with no picture and no sound, until that screen is reached.
//
// The page may give an issue file of its own (dropped on it, or named in its address): each
// reading starts with the page's issue, taken and checked by the issue file's loader; a new
// one ends the reading under way, and the program starts afresh with it.
//
// The whole program's edition also runs scripts (web_scripts.cpp).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/common/host.h"
#include "host/common/key_queue.h"
#include "host/common/keymap.h"
#include "host/common/layout.h"
#include "host/common/programs.h"
#include "host/common/reader_walk.h"
#include "host/common/scaler.h"
#include "host/web/web_machine.h"
#include "host/web/web_pacer.h"
#include "host/web/web_screen.h"
#include "platform/audio/resampler.h"
#include "platform/audio/timeline.h"
#include "platform/bios.h"
#include "platform/vga.h"
#include "resources/assets.h"
#include "resources/issue_file.h"

// The page's side (library.js).
extern "C" {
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
// What the reader shows now (ReaderView, its kind's number), and whether a walk is under way.
void tarv_reader_view(int kind, int menuPage, int item, int page, int pages, int ready,
                      int walking);
// The page's issue file: its size (0 for none: the issue the program was built with), and
// its bytes copied to `at`.
int tarv_issue_size();
void tarv_issue_copy(uint8_t* at);
// The issue's title (UTF-8), as a reading of it starts.
void tarv_title(const char* title, int length);
// The page's issue file could not be taken, for this reason.
void tarv_issue_refused(const char* why, int length);
}

namespace host {

namespace {

bool blackRow(const uint32_t* pixels, int width, int row) {
  const uint32_t* px = pixels + size_t(row) * size_t(width);
  return std::all_of(px, px + width, [](uint32_t v) { return (v & 0xFFFFFFu) == 0; });
}

// The issue the program reads: the page's issue file, or the one it was built with.
class PageIssue {
 public:
  // Takes the page's issue file where it is a new one. The page checked it before it gave
  // it (web_check_issue); one refused even so leaves the issue as it was.
  void take() {
    const int size = tarv_issue_size();
    if (size <= 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    tarv_issue_copy(bytes.data());
    if (bytes == bytes_) return;
    try {
      file_.emplace(tarv::IssueFile::load(bytes, "the page's issue"));
    } catch (const tarv::IssueFileError& e) {
      tarv_issue_refused(e.why().data(), int(e.why().size()));
    }
    bytes_ = std::move(bytes);
  }
  const tarv::IssueAssets& assets() const { return file_ ? file_->assets() : tarv::issueAssets(); }
  // The machine for it: its own tunes beside the program's directory.
  pc::MachineConfig machine() const {
    pc::MachineConfig config = webMachine();
    if (!file_) return config;
    for (const tarv::IssueFile::Tune& tune : file_->tunes()) {
      config.servedFiles.push_back({tune.fileName, std::make_shared<const std::vector<uint8_t>>(
                                                       tune.bytes.begin(), tune.bytes.end())});
    }
    return config;
  }
  // Tells the page the issue's title; the issue the program was built with keeps the page's.
  void tellTitle() const {
    if (file_) tarv_title(file_->title().data(), int(file_->title().size()));
  }

 private:
  std::optional<tarv::IssueFile> file_;
  std::vector<uint8_t> bytes_;
};

class WebHost {
 public:
  WebHost(pc::Machine& machine, std::function<ReaderView()> view, const tarv::IssueAssets& issue)
      : machine_(machine),
        view_(std::move(view)),
        issue_(issue),
        pacer_(machine, keys_, [this] { sendSound(); }) {}

  // Runs the program. Once it has ended, its last screen stays until the page asks for the
  // program again (restart()); then it returns.
  void run(const ProgramEntry& program);
  void restart() { restart_ = ended_; }
  // The page has a new issue: the reading ends at the next frame end (or now, where the
  // program has ended), and the next starts with it.
  void startAfresh() { afresh_ = true; }
  const tarv::IssueAssets& issue() const { return issue_; }
  void key(pc::KeyCode key, bool down) {
    if (ended_) return;
    // The reader's own key ends a walk: what they press comes first.
    if (down && (shownView_.kind == ReaderView::Kind::Menu ||
                 shownView_.kind == ReaderView::Kind::Article)) {
      walk_.stop();
    }
    down ? keys_.press(key) : keys_.release(key);
  }
  // Walks to `goal`; with `fast`, as fast as the machine can until it is there.
  void walkTo(const ReaderGoal& goal, bool fast) {
    if (ended_) return;
    walk_.start(goal);
    fastWalk_ = fast;
    // The page hears how the walk goes, even where it is over at the next frame end.
    viewReported_ = false;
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
  void takeSound(std::span<const int16_t> frames);
  void sendSound();
  // At each frame end: the walk's next key, the pace (fast while a walk asked for fast is
  // under way), and the page told what changed on the screen.
  void followReader();
  void present();
  // The size the canvas takes the picture at: its own where the page's size is a whole
  // multiple of it (the canvas scales it up pixel by pixel), else the page's, resampled.
  Size canvasSize(const pc::Vga::Picture& picture) const;
  void tellScreen();

  pc::Machine& machine_;
  std::function<ReaderView()> view_;
  const tarv::IssueAssets& issue_;
  bool afresh_ = false;
  ReaderView shownView_;
  bool viewReported_ = false;
  bool walkingReported_ = false;
  ReaderWalk walk_{issue_};
  bool fastWalk_ = false;
  bool restart_ = false;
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
  Size target_;
  bool redraw_ = false;  // the picture is drawn whole at the next frame
  AreaScaler scaler_;
  // The resampled picture goes to the page a band of rows at a time, so that no scaled copy
  // of it is kept.
  static constexpr int kBandRows = 64;
  std::vector<uint32_t> band_;
  ScreenText screen_{issue_};
  // The sound at the audio context's rate (`soundRate_`), waiting for the next wake-up;
  // `resampler_` takes the timeline's rate there when the two differ.
  int soundRate_ = 0;
  std::unique_ptr<pc::Resampler> resampler_;
  std::vector<float> converted_;
  std::vector<float> sound_;
};

void WebHost::takeSound(std::span<const int16_t> frames) {
  // Sound the page cannot play yet (before the first key, in a hidden tab), or made while
  // running fast, is let go.
  const int rate = pacer_.soundRate();
  if (!pacer_.soundPlays() || rate == 0 || pacer_.state() == WebPacer::State::Fast) return;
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

void WebHost::followReader() {
  if (afresh_ && machine_.programRunning()) machine_.terminate(pc::RunEnded::Why::HostStop, 0);
  const ReaderView view = view_ ? view_() : ReaderView{};
  walk_.onFrame(machine_, view);
  // Fast only where the program runs on by itself (its start after the prompt, the reader):
  // the prompt and the sound kit's dialogue wait for the reader.
  const bool unattended = view.kind == ReaderView::Kind::Opening ||
                          view.kind == ReaderView::Kind::Menu ||
                          view.kind == ReaderView::Kind::Article;
  pacer_.setFast(walk_.walking() && fastWalk_ && unattended);
  if (viewReported_ && view == shownView_ && walk_.walking() == walkingReported_) return;
  viewReported_ = true;
  shownView_ = view;
  walkingReported_ = walk_.walking();
  tarv_reader_view(int(view.kind), view.menuPage, view.item, view.page, view.pages,
                   view.ready ? 1 : 0, walkingReported_ ? 1 : 0);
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
  // Running fast, the page shows the screen the walk reaches, not the ones on the way.
  if (pacer_.state() == WebPacer::State::Fast) return;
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
  pacer_.pictureChanged();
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
  machine_.vga().setFrameListener([this] {
    followReader();
    present();
  });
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
  // Ended for a new issue: the next reading follows at once, and the page hears of no end.
  if (afresh_) return;
  ended_ = true;
  walk_.stop();
  pacer_.setFast(false);
  tarv_ended(code);
  // The screen the program ended on stays until the page asks for the program again, with
  // no handler of the program entered again and the keys going nowhere.
  machine_.cli();
  while (!restart_ && !afresh_) machine_.waitUntil(machine_.now() + 10 * pc::kPicosPerMilli);
}

// One reading, from the program's start until the page asks for it again after its end.
// Out of main's loop, as the session's construction is kept out of ASYNCIFY's instrumentation
// (project/CMakeLists.txt), which a constructor folded into main would not be.
[[gnu::noinline]] void readOnce(PageIssue& issue) {
  issue.take();
  const Program program = readerProgramWithoutOverlay(GusOptions{}, issue.assets());
  Session session(issue.machine(), program.setups);
  WebHost web(session.machine(), program.view, issue.assets());
  issue.tellTitle();
  web.run(program.entry);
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

// Walks to a menu page (`article` below 0) or to a page of an article, each counted from 0,
// by the reader's keys; with `fast`, as fast as the machine can until there. Returns 0, or
// 1 where the issue has no such article or menu page, 2 where the article has no such page
// (and then does not walk).
EMSCRIPTEN_KEEPALIVE int web_walk(void* host, int menuPage, int article, int page, int fast) {
  const tarv::IssueAssets& issue = static_cast<host::WebHost*>(host)->issue();
  host::ReaderGoal goal;
  if (article >= 0) {
    const int pages = host::articlePages(issue, article);
    if (pages == 0) return 1;
    if (page < 0 || page >= pages) return 2;
    goal = {host::ReaderGoal::Kind::Article, 0, article, page};
  } else {
    if (menuPage < 0 || menuPage >= issue.menuPageCount) return 1;
    goal = {host::ReaderGoal::Kind::Menu, menuPage, 0, 0};
  }
  static_cast<host::WebHost*>(host)->walkTo(goal, fast != 0);
  return 0;
}

// The pages of an article (counted from 0), or 0 where the issue has no such article.
EMSCRIPTEN_KEEPALIVE int web_article_pages(void* host, int article) {
  return host::articlePages(static_cast<host::WebHost*>(host)->issue(), article);
}

// The menu page that lists an article.
EMSCRIPTEN_KEEPALIVE int web_menu_page_of(void* host, int article) {
  return host::menuPageOf(static_cast<host::WebHost*>(host)->issue(), article);
}

// The item on text row `row` of menu page `menuPage`, or -1.
EMSCRIPTEN_KEEPALIVE int web_item_at_row(void* host, int menuPage, int row) {
  return host::itemAtRow(static_cast<host::WebHost*>(host)->issue(), menuPage, row);
}

// Once the program has ended: starts it again, on a fresh machine.
EMSCRIPTEN_KEEPALIVE void web_restart(void* host) { static_cast<host::WebHost*>(host)->restart(); }

// The page has a new issue file (checked by web_check_issue): the program starts afresh.
EMSCRIPTEN_KEEPALIVE void web_new_issue(void* host) {
  static_cast<host::WebHost*>(host)->startAfresh();
}

// Whether `size` bytes at `bytes` are an issue file the reader can run: 0 when they are,
// else the length of the reason, written (UTF-8, cut to `room` bytes) to `why`.
EMSCRIPTEN_KEEPALIVE int web_check_issue(const uint8_t* bytes, int size, char* why, int room) {
  try {
    tarv::IssueFile::load(std::vector<uint8_t>(bytes, bytes + size), "the file");
    return 0;
  } catch (const tarv::IssueFileError& e) {
    const std::string& reason = e.why();
    const int length = std::min(int(reason.size()), room);
    std::copy_n(reason.data(), length, why);
    return std::max(length, 1);
  }
}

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
  // Each reading on a machine of its own: the page asks for the program again once it ended,
  // or gives it an issue of its own.
  host::PageIssue issue;
  for (;;) host::readOnce(issue);
}
