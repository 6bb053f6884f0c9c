#include "tests/support/reader_rig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/bios.h"
#include "resources/lzw.h"
#include "tools/modwriter/modwriter.h"

namespace tarv::testing {

namespace {

// A one-pattern MOD: a short looped square wave, tune t's note on every fourth row of
// channel 0, so that the three tunes differ.
std::vector<uint8_t> tinyModule(int t) {
  modwriter::ModBuilder m("M.K.");
  std::vector<int8_t> square(64);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 60 : -60;
  m.sample(1, {.data = square, .volume = 48, .loopStart = 0, .loopLength = 64});
  m.order({0});
  const char* notes[3] = {"C-2 01", "E-2 01", "G-2 01"};
  for (int row = 0; row < modwriter::kRows; row += 4) m.cell(0, row, 0, notes[t]);
  return m.bytes();
}

}  // namespace

DacRecorder::DacRecorder(pc::Machine& machine) : machine_(machine) {
  machine_.setPortTrace([this](uint16_t port, uint32_t value, bool isWrite, int) {
    if (!isWrite) return;
    if (port == 0x3C8) uploads.push_back({uint8_t(value), 0, false, {}});
    if (port == 0x3C9 && !uploads.empty()) {
      DacUpload& u = uploads.back();
      if (u.data.empty()) {
        const pc::Vga& vga = machine_.vga();
        u.frame = vga.frameAt(machine_.now());
        u.atRetraceStart = machine_.now() == vga.frameStart(u.frame) + pc::Machine::kPortCycle;
      }
      u.data.push_back(uint8_t(value));
    }
  });
}

DacRecorder::~DacRecorder() { machine_.setPortTrace(nullptr); }

ReaderRig::ReaderRig(std::vector<int> tunes) : ReaderRig(RigSetup{.tunes = std::move(tunes)}) {}

ReaderRig::ReaderRig(const RigSetup& setup)
    : rig_({.purpose = "reader", .gusCard = setup.gusCard}),
      issue_(setup.issue ? setup.issue : &issueAssets()) {
  for (int t : setup.tunes) {
    const std::string name = "zarnetix.00" + std::to_string(t);
    if (setup.issueTunes) {
      std::filesystem::copy_file(std::filesystem::path(TARV_RUN_DIR) / name, directory() / name);
    } else if (setup.gusCard) {
      rig_.writeFile(name, tinyModule(t));
    } else {
      // The kit plays anything that opens; an empty-sounding tune keeps the tests quick.
      rig_.writeFile(name, "not a module");
    }
  }
  gus_ = std::make_unique<GusPlayer>(machine());
  kit_ = std::make_unique<kit::SoundKit>(machine());
  program_ = std::make_unique<Tarvendel>(machine(), assets(), *gus_, *kit_);
  machine().vga().setFrameListener([this] { onFrame(); });
  // A person starts typing once the prompt is up: the start-up's mode set takes a frame and
  // a half, and keys typed before the prompt are flushed.
  wait(3);
}

ReaderRig::~ReaderRig() {
  machine().vga().setFrameListener(nullptr);
  program_.reset();
  kit_.reset();
  gus_.reset();
}

ReaderRig& ReaderRig::key(const std::string& name) {
  steps_.push_back({Step::Press, name, 0, {}});
  steps_.push_back({Step::Wait, "", 3, {}});
  steps_.push_back({Step::Release, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::down(const std::string& name) {
  steps_.push_back({Step::Press, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::up(const std::string& name) {
  steps_.push_back({Step::Release, name, 0, {}});
  return *this;
}

ReaderRig& ReaderRig::type(const std::string& keys) {
  for (char c : keys) key(std::string(1, c)).wait(2);
  return *this;
}

ReaderRig& ReaderRig::keys(const std::string& names, int framesEach) {
  size_t from = 0;
  while (from < names.size()) {
    const size_t colon = std::min(names.find(':', from), names.size());
    key(names.substr(from, colon - from)).wait(framesEach);
    from = colon + 1;
  }
  return *this;
}

ReaderRig& ReaderRig::wait(int frames) {
  steps_.push_back({Step::Wait, "", frames, {}});
  return *this;
}

ReaderRig& ReaderRig::check(std::function<void()> step) {
  steps_.push_back({Step::Check, "", 0, std::move(step)});
  return *this;
}

ReaderRig& ReaderRig::watch(std::function<void()> each) {
  return check([this, each = std::move(each)] {
    watcher_ = each;
    watcher_();
  });
}

ReaderRig& ReaderRig::unwatch() {
  return check([this] { watcher_ = nullptr; });
}

void ReaderRig::recordDosCalls() {
  dosEntry_ = machine().vector(0x21);
  const pc::FarPtr tap =
      machine().installHandler(0xE000, "dos call recorder", [this](pc::Regs& regs) {
        dosCalls_.push_back(regs.ah());
        dosCallRegisters_.push_back(regs);
        machine().callFar(dosEntry_, regs);
      });
  machine().setVector(0x21, tap);
}

void ReaderRig::onFrame() {
  if (!machine().programRunning()) return;
  ++frames_;
  if (machine().vga().graphics()) everInGraphics_ = true;
  if (watcher_) watcher_();
  if (waiting_ > 0 && --waiting_ > 0) return;
  while (next_ < steps_.size()) {
    Step& step = steps_[next_++];
    switch (step.kind) {
      case Step::Press:
        machine().keyboard().press(*pc::keyByName(step.name));
        break;
      case Step::Release:
        machine().keyboard().release(*pc::keyByName(step.name));
        break;
      case Step::Check:
        step.action();
        break;
      case Step::Wait:
        waiting_ = step.frames;
        return;
    }
  }
  if (++framesAfterLastStep_ > maxFrames_) {
    machine().terminate(pc::RunEnded::Why::HostStop, 0);
  }
}

pc::RunEnded ReaderRig::run(int maxFrames) {
  maxFrames_ = maxFrames;
  const pc::RunEnded end = machine().run([this] { program_->main(); });
  // A run that ended before its last step would skip checks silently.
  EXPECT_EQ(next_, steps_.size()) << "the program ended after step " << next_ << " of "
                                  << steps_.size();
  return end;
}

uint8_t ReaderRig::planeByte(int p, uint32_t offset) const {
  return machine().vga().plane(p)[offset];
}

int ReaderRig::colourAt(int x, int y) const {
  const uint32_t offset = uint32_t(y) * 80 + uint32_t(x) / 8;
  const int bit = 7 - x % 8;
  int colour = 0;
  for (int p = 0; p < 4; ++p) colour |= ((planeByte(p, offset) >> bit) & 1) << p;
  return colour;
}

std::vector<uint8_t> ReaderRig::dac48() const {
  std::vector<uint8_t> out;
  for (int c = 0; c < 16; ++c) {
    for (int k = 0; k < 3; ++k) out.push_back(machine().vga().dac(c, k));
  }
  return out;
}

bool ReaderRig::pageShown(std::span<const uint8_t> page, int highlightedItem) const {
  const IssueAssets& a = assets();
  for (uint32_t row = 0; row < 20; ++row) {
    for (uint32_t col = 0; col < 80; ++col) {
      const uint32_t cell = 7680 + row * 1280 + col;
      bool inverted = false;
      if (highlightedItem >= 0) {
        const uint32_t start = a.itemScreenOffsets[highlightedItem];
        inverted = cell >= start && cell < start + a.itemLabelLengths[highlightedItem];
      }
      for (uint32_t line = 0; line < 16; ++line) {
        const uint8_t glyph = a.font[page[row * 80 + col] * 16 + line];
        if (planeByte(3, cell + line * 80) != uint8_t(inverted ? ~glyph : glyph)) return false;
      }
    }
  }
  return true;
}

bool ReaderRig::rectangleShows(std::span<const uint8_t> image, int width, int lines,
                               uint32_t offset) const {
  for (int i = 0; i < 4; ++i) {
    for (int row = 0; row < lines; ++row) {
      for (int x = 0; x < width; ++x) {
        if (planeByte(3 - i, offset + row * 80 + x) != image[i * width * lines + row * width + x])
          return false;
      }
    }
  }
  return true;
}

bool ReaderRig::rectangleShowsFrame(int width, int lines, uint32_t offset) const {
  const auto frame = assets().frameImage;
  for (int i = 0; i < 4; ++i) {
    for (int row = 0; row < lines; ++row) {
      for (int x = 0; x < width; ++x) {
        if (planeByte(3 - i, offset + row * 80 + x) !=
            frame[i * 4000 + offset - 34400 + row * 80 + x])
          return false;
      }
    }
  }
  return true;
}

std::span<const uint8_t> ReaderRig::menuPage(int n) const {
  return assets().menuPages.subspan(size_t(n) * kTextPageBytes, kTextPageBytes);
}

std::vector<uint8_t> ReaderRig::article(int item) const {
  const IssueAssets& a = assets();
  std::vector<uint8_t> out(16000);
  LzwWorkArea work{};
  lzwDecode(work, a.articleGroups[item >= 13 ? 1 : 0].subspan(a.articleOffsets[item]), out);
  out.resize(size_t(a.articleLastPage[item] + 1) * kTextPageBytes);
  return out;
}

std::span<const uint8_t> ReaderRig::pageOf(const std::vector<uint8_t>& article, int page) {
  return std::span<const uint8_t>(article).subspan(size_t(page) * kTextPageBytes, kTextPageBytes);
}

uint8_t ReaderRig::counterDigit(uint32_t offset) const {
  const auto font = assets().font;
  for (int code = 0x31; code <= 0x3A; ++code) {
    bool same = true;
    for (int line = 0; line < 12; ++line) {
      same = same && planeByte(3, offset + line * 80) == font[code * 16 + 2 + line];
    }
    if (same) return uint8_t(code);
  }
  return 0;
}

std::string ReaderRig::textRow(int row) const {
  std::string s;
  for (int col = 0; col < 80; ++col) s += char(machine().peek8(0xB8000 + (row * 80 + col) * 2));
  return s;
}

}  // namespace tarv::testing
