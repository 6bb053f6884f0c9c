#include "kit/kit.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace pc {

namespace {
constexpr uint16_t kKitSegment = 0xC800;  // the kit's code sits in its own segment
constexpr uint32_t kTickDivisor = 11932;  // the kit mixes about 100 times a second
constexpr uint32_t kStandardDivisor = 65536;

struct DeviceInfo {
  SoundKit::Device device;
  const char* name;
  bool needsPort;
  bool needsIrq;
  bool stereo;
  int bits;
  std::vector<int> rates;
  int defaultRate;
};

const std::array<DeviceInfo, 6>& devices() {
  static const std::array<DeviceInfo, 6> kDevices = {{
      {SoundKit::Device::SoundBlaster,
       "Sound Blaster",
       true,
       true,
       false,
       8,
       {11025, 16000, 22050, 44100},
       22050},
      {SoundKit::Device::SoundBlasterPro,
       "Sound Blaster Pro",
       true,
       true,
       true,
       8,
       {11025, 16000, 22050},
       22050},
      {SoundKit::Device::DacLpt1,
       "DAC on LPT1",
       false,
       false,
       false,
       8,
       {11025, 16000, 22050},
       16000},
      {SoundKit::Device::DacLpt2,
       "DAC on LPT2",
       false,
       false,
       false,
       8,
       {11025, 16000, 22050},
       16000},
      {SoundKit::Device::Speaker,
       "PC speaker",
       false,
       false,
       false,
       6,
       {11025, 16000, 18900},
       16000},
      {SoundKit::Device::None, "No sound", false, false, false, 0, {}, 0},
  }};
  return kDevices;
}

constexpr std::array<int, 6> kPorts = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr std::array<int, 5> kIrqs = {2, 3, 5, 7, 10};
}  // namespace

struct SoundKit::State {
  explicit State(Machine& m) : machine(m) {}
  Machine& machine;
  int deviceIndex = 5;  // no sound until the dialogue has run
  int port = 0x220;
  int irq = 7;
  int rate = 0;
  bool initialised = false;
  // The loaded tune: its bytes in a DOS memory block, and the module made from them.
  uint16_t songSegment = 0;
  openmpt_module* module = nullptr;
  // Playing.
  bool playing = false;
  FarPtr savedTimerVector{};
  FarPtr handler{};
  uint16_t chainAccumulator = 0;
  int source = 0;
  std::deque<int16_t> ready;  // mixed frames waiting for the output, interleaved stereo
  Time mixedUpTo = 0;
  uint64_t framesMixed = 0;

  const DeviceInfo& info() const { return devices()[deviceIndex]; }
};

SoundKit::SoundKit(Machine& machine) : state_(std::make_unique<State>(machine)) {
  state_->handler = machine.installHandler(kKitSegment, "sound kit timer", [this](Regs&) {
    State& s = *state_;
    Machine& m = s.machine;
    // Mix one tick ahead, as a DMA buffer runs ahead of the card.
    const Time tick = Time(__int128(kTickDivisor) * kPicosPerSecond / 1193182);
    const Time until = m.now() + tick;
    if (s.module && s.rate > 0) {
      const uint64_t due = uint64_t(__int128(until - s.mixedUpTo) * s.rate / kPicosPerSecond);
      if (due > 0) {
        std::vector<int16_t> frames(due * 2);
        if (s.info().stereo) {
          openmpt_module_read_interleaved_stereo(s.module, s.rate, due, frames.data());
        } else {
          std::vector<int16_t> mono(due);
          openmpt_module_read_mono(s.module, s.rate, due, mono.data());
          for (size_t i = 0; i < due; ++i) frames[2 * i] = frames[2 * i + 1] = mono[i];
        }
        // The device's resolution: 8-bit DACs, and the speaker's few levels.
        const int drop = 16 - s.info().bits;
        for (int16_t& v : frames) v = int16_t((v >> drop) * (1 << drop));
        s.ready.insert(s.ready.end(), frames.begin(), frames.end());
        s.framesMixed += due;
        s.mixedUpTo += Time(__int128(due) * kPicosPerSecond / s.rate);
      }
    }
    // The previous handler gets the PC's standard rate; otherwise end the interrupt here.
    const uint32_t sum = s.chainAccumulator + kTickDivisor;
    s.chainAccumulator = uint16_t(sum);
    if (sum > 0xFFFF) {
      Regs r;
      m.callFar(s.savedTimerVector, r);
    } else {
      m.out8(0x20, 0x20);
    }
  });
}

SoundKit::~SoundKit() {
  if (state_->playing) kitStop();
  if (state_->module) openmpt_module_destroy(state_->module);
}

SoundKit::Device SoundKit::device() const { return state_->info().device; }

namespace {
void print(Machine& m, const std::string& text) {
  for (char c : text) {
    Regs r;
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    m.intr(0x10, r);
  }
}

// Reads a key through DOS and gives the chosen index, or `fallback` on Enter.
int choose(Machine& m, int count, int fallback) {
  for (;;) {
    Regs r;
    r.ax = 0x0700;
    m.intr(0x21, r);
    const uint8_t c = r.al();
    if (c == '\r') return fallback;
    if (c >= '1' && c < '1' + count) return c - '1';
  }
}

std::string hex(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%Xh", v);
  return buf;
}
}  // namespace

void SoundKit::kitSetup() {
  State& s = *state_;
  Machine& m = s.machine;
  print(m, "\r\n  SOUND SETUP\r\n  ===========\r\n\r\n  Output device:\r\n");
  for (size_t i = 0; i < devices().size(); ++i) {
    print(m, "    " + std::to_string(i + 1) + "  " + devices()[i].name + "\r\n");
  }
  print(m, "\r\n  Choice (1-6, Enter = 1): ");
  s.deviceIndex = choose(m, 6, 0);
  print(m, std::string(devices()[s.deviceIndex].name) + "\r\n");
  const DeviceInfo& d = s.info();
  if (d.needsPort) {
    print(m, "\r\n  Port:");
    for (size_t i = 0; i < kPorts.size(); ++i) {
      print(m, "  " + std::to_string(i + 1) + "=" + hex(kPorts[i]));
    }
    print(m, "\r\n  Choice (Enter = 220h): ");
    s.port = kPorts[choose(m, int(kPorts.size()), 1)];
    print(m, hex(s.port) + "\r\n");
  }
  if (d.needsIrq) {
    print(m, "\r\n  Interrupt line:");
    for (size_t i = 0; i < kIrqs.size(); ++i) {
      print(m, "  " + std::to_string(i + 1) + "=IRQ " + std::to_string(kIrqs[i]));
    }
    const int fallback = d.device == Device::SoundBlasterPro ? 2 : 3;
    print(m, "\r\n  Choice (Enter = IRQ " + std::to_string(kIrqs[fallback]) + "): ");
    s.irq = kIrqs[choose(m, int(kIrqs.size()), fallback)];
    print(m, "IRQ " + std::to_string(s.irq) + "\r\n");
  }
  if (!d.rates.empty()) {
    print(m, "\r\n  Replay rate:");
    int fallback = 0;
    for (size_t i = 0; i < d.rates.size(); ++i) {
      print(m, "  " + std::to_string(i + 1) + "=" + std::to_string(d.rates[i]) + " Hz");
      if (d.rates[i] == d.defaultRate) fallback = int(i);
    }
    print(m, "\r\n  Choice (Enter = " + std::to_string(d.defaultRate) + " Hz): ");
    s.rate = d.rates[choose(m, int(d.rates.size()), fallback)];
    print(m, std::to_string(s.rate) + " Hz\r\n");
  } else {
    s.rate = 0;
  }
  print(m, "\r\n");
}

void SoundKit::kitInit() { state_->initialised = true; }

bool SoundKit::kitLoad(FarPtr path) {
  State& s = *state_;
  Machine& m = s.machine;
  Regs r;
  r.ax = 0x3D00;  // open for reading
  r.ds = path.segment;
  r.dx = path.offset;
  m.intr(0x21, r);
  if (r.carry) return true;
  const uint16_t handle = r.ax;
  // The size, then back to the start.
  Regs seek;
  seek.ax = 0x4202;
  seek.bx = handle;
  m.intr(0x21, seek);
  const uint32_t size = seek.carry ? 0 : (uint32_t(seek.dx) << 16) | seek.ax;
  seek = {};
  seek.ax = 0x4200;
  seek.bx = handle;
  m.intr(0x21, seek);
  std::vector<uint8_t> bytes;
  Regs alloc;
  alloc.ax = 0x4800;
  alloc.bx = uint16_t(std::min<uint32_t>((size + 15) / 16, 0xFFFF));
  if (size > 0) m.intr(0x21, alloc);
  if (size > 0 && !alloc.carry) {
    // The song is read into the kit's own DOS block, 32 KB a read.
    s.songSegment = alloc.ax;
    uint32_t done = 0;
    while (done < size) {
      const uint32_t chunk = std::min<uint32_t>(size - done, 0x8000);
      Regs rd;
      rd.ax = 0x3F00;
      rd.bx = handle;
      rd.cx = uint16_t(chunk);
      rd.ds = uint16_t(s.songSegment + done / 16);
      rd.dx = uint16_t(done % 16);
      m.intr(0x21, rd);
      if (rd.carry || rd.ax == 0) break;
      done += rd.ax;
    }
    bytes.resize(done);
    m.peekBlock(linearAddress(s.songSegment, 0), bytes);
  }
  Regs close;
  close.ax = 0x3E00;
  close.bx = handle;
  m.intr(0x21, close);
  // A file that opens but is no tune libopenmpt plays still counts as loaded: silence.
  if (!bytes.empty()) {
    s.module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (s.module) {
      openmpt_module_set_repeat_count(s.module, -1);
      // No random dither, so that a run sounds the same every time; and the level of the
      // GUS player's mix rather than the library's quieter default.
      openmpt_module_ctl_set_integer(s.module, "dither", 0);
      openmpt_module_set_render_param(s.module, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 600);
    }
  }
  return false;
}

void SoundKit::kitPlay() {
  State& s = *state_;
  Machine& m = s.machine;
  if (s.playing) return;
  s.ready.clear();
  s.mixedUpTo = m.now();
  if (s.rate > 0) {
    s.source = m.audio().addSource("sound kit", s.rate, [this](std::span<int16_t> out) {
      State& st = *state_;
      const size_t n = std::min(out.size(), st.ready.size());
      std::copy_n(st.ready.begin(), n, out.begin());
      st.ready.erase(st.ready.begin(), st.ready.begin() + long(n));
      std::fill(out.begin() + long(n), out.end(), int16_t(0));
    });
  }
  Regs get;
  get.ax = 0x3508;
  m.intr(0x21, get);
  s.savedTimerVector = FarPtr{get.bx, get.es};
  m.cli();
  m.setVector(0x08, s.handler);
  m.out8(0x43, 0x36);
  m.out8(0x40, kTickDivisor & 0xFF);
  m.out8(0x40, kTickDivisor >> 8);
  s.playing = true;
  m.sti();
}

void SoundKit::kitStop() {
  State& s = *state_;
  Machine& m = s.machine;
  if (!s.playing) return;
  m.cli();
  m.setVector(0x08, s.savedTimerVector);
  m.out8(0x43, 0x36);
  m.out8(0x40, kStandardDivisor & 0xFF);
  m.out8(0x40, (kStandardDivisor >> 8) & 0xFF);
  s.playing = false;
  m.sti();
  if (s.source) {
    m.audio().removeSource(s.source);
    s.source = 0;
  }
  s.ready.clear();
}

void SoundKit::kitFree() {
  State& s = *state_;
  if (s.module) {
    openmpt_module_destroy(s.module);
    s.module = nullptr;
  }
  if (s.songSegment) {
    Regs r;
    r.ax = 0x4900;
    r.es = s.songSegment;
    s.machine.intr(0x21, r);
    s.songSegment = 0;
  }
}

}  // namespace pc
