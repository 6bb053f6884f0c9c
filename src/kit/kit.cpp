#include "kit/kit.h"

#include <dlfcn.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace kit {

using pc::Cpu;
using pc::FarPtr;
using pc::kDacControlPort;
using pc::kDacFramesPort;
using pc::kDacRatePort;
using pc::kDacSegmentPort;
using pc::kEndOfInterrupt;
using pc::kPicCommandPort;
using pc::kPicosPerSecond;
using pc::kPitChannel0Mode3;
using pc::kPitChannel0Port;
using pc::kPitControlPort;
using pc::linearAddress;
using pc::Regs;
using pc::Time;

namespace {
constexpr uint16_t kKitSegment = 0xC800;  // the kit's code sits in its own segment
constexpr uint32_t kTickDivisor = 11932;  // the kit mixes about 100 times a second
constexpr uint32_t kStandardDivisor = 65536;
constexpr int64_t kPitClockHz = 1193182;
// Every device of the kit plays through the output card at ports kDac*: rate, control, then
// blocks of stereo 16-bit frames in DOS memory, each queued by writing its segment and length.
constexpr uint16_t kMixBufferFrames = 2048;  // one DOS block, 8 KB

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

// Hands the frames to the output card, a buffer's worth at a time.
void queueFrames(Cpu& m, uint16_t segment, std::span<const int16_t> frames) {
  std::vector<uint8_t> bytes;
  for (size_t first = 0; first < frames.size(); first += 2 * kMixBufferFrames) {
    const auto part =
        frames.subspan(first, std::min<size_t>(frames.size() - first, 2 * kMixBufferFrames));
    bytes.resize(part.size() * 2);
    for (size_t i = 0; i < part.size(); ++i) {
      bytes[2 * i] = uint8_t(part[i] & 0xFF);
      bytes[2 * i + 1] = uint8_t(uint16_t(part[i]) >> 8);
    }
    m.pokeBlock(linearAddress(segment, 0), bytes);
    m.out16(kDacSegmentPort, segment);
    m.out16(kDacFramesPort, uint16_t(part.size() / 2));
  }
}
}  // namespace

// libopenmpt, loaded when the kit first loads a tune: a reader playing through the GUS never
// maps it, nor the decoders it brings along. Always the library's own name, never a path.
// The web edition links it into the program instead.
#define TARV_OPENMPT_FUNCTIONS(X)                                  \
  X(createFromMemory2, openmpt_module_create_from_memory2)         \
  X(destroy, openmpt_module_destroy)                               \
  X(setRepeatCount, openmpt_module_set_repeat_count)               \
  X(ctlSetInteger, openmpt_module_ctl_set_integer)                 \
  X(getMetadata, openmpt_module_get_metadata)                      \
  X(freeString, openmpt_free_string)                               \
  X(getNumChannels, openmpt_module_get_num_channels)               \
  X(setRenderParam, openmpt_module_set_render_param)               \
  X(readInterleavedStereo, openmpt_module_read_interleaved_stereo) \
  X(readMono, openmpt_module_read_mono)

class OpenMpt {
 public:
  OpenMpt() = default;
  OpenMpt(const OpenMpt&) = delete;
  OpenMpt& operator=(const OpenMpt&) = delete;
#ifndef __EMSCRIPTEN__
  ~OpenMpt() {
    if (library_) dlclose(library_);
  }
#endif

  // False (once said on standard error) when the library or one of its functions is missing.
  bool load() {
#ifdef __EMSCRIPTEN__
#define TARV_LINKED(member, name) member = &name;
    TARV_OPENMPT_FUNCTIONS(TARV_LINKED)
#undef TARV_LINKED
    return true;
#else
    if (library_ || failed_) return library_ != nullptr;
    library_ = dlopen("libopenmpt.so.0", RTLD_NOW | RTLD_LOCAL);
#define TARV_FOUND(member, name) &&take(member, #name)
    const bool found = library_ != nullptr TARV_OPENMPT_FUNCTIONS(TARV_FOUND);
#undef TARV_FOUND
    if (!found) {
      std::fprintf(stderr, "sound kit: cannot load libopenmpt (%s); the tunes stay silent\n",
                   dlerror());
      if (library_) dlclose(library_);
      library_ = nullptr;
      failed_ = true;
    }
    return found;
#endif
  }

// A declaration cannot take its name in parentheses.
#define TARV_MEMBER(member, name) \
  decltype(&name) member = nullptr;  // NOLINT(bugprone-macro-parentheses)
  TARV_OPENMPT_FUNCTIONS(TARV_MEMBER)
#undef TARV_MEMBER

#ifndef __EMSCRIPTEN__
 private:
  template <typename Function>
  bool take(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library_, name));
    return function != nullptr;
  }

  void* library_ = nullptr;
  bool failed_ = false;
#endif
};

// The library's messages are not shown.
void silentLog(const char*, void*) {}

struct SoundKit::State {
  explicit State(Cpu& m) : machine(m) {}
  Cpu& machine;
  int deviceIndex = 5;  // no sound until the dialogue has run
  int port = 0x220;
  int irq = 7;
  int rate = 0;
  bool initialised = false;
  OpenMpt openMpt;  // before the module, which it outlives
  // The loaded tune: its bytes in a DOS memory block, and the module made from them.
  uint16_t songSegment = 0;
  openmpt_module* module = nullptr;
  // Playing.
  bool playing = false;
  FarPtr savedTimerVector{};
  FarPtr handler{};
  uint16_t chainAccumulator = 0;
  uint16_t mixSegment = 0;  // the DOS block the card fetches the mixed frames from
  uint64_t ticks = 0;       // timer interrupts since play began
  Time mixedUpTo = 0;       // since play began

  const DeviceInfo& info() const { return devices()[deviceIndex]; }
};

SoundKit::SoundKit(Cpu& machine) : state_(std::make_unique<State>(machine)) {
  state_->handler = machine.installHandler(kKitSegment, "sound kit timer", [this](Regs&) {
    State& s = *state_;
    Cpu& m = s.machine;
    // Mix one tick ahead, as a DMA buffer runs ahead of the card. The kit keeps time by
    // the interrupts of the rate it set the timer to.
    ++s.ticks;
    const Time tick = Time(__int128(kTickDivisor) * kPicosPerSecond / kPitClockHz);
    const Time until =
        Time(__int128(s.ticks) * kTickDivisor * kPicosPerSecond / kPitClockHz) + tick;
    if (s.module && s.mixSegment) {
      const uint64_t due = uint64_t(__int128(until - s.mixedUpTo) * s.rate / kPicosPerSecond);
      if (due > 0) {
        std::vector<int16_t> frames(due * 2);
        if (s.info().stereo) {
          s.openMpt.readInterleavedStereo(s.module, s.rate, due, frames.data());
        } else {
          std::vector<int16_t> mono(due);
          s.openMpt.readMono(s.module, s.rate, due, mono.data());
          for (size_t i = 0; i < due; ++i) frames[2 * i] = frames[2 * i + 1] = mono[i];
        }
        // The device's resolution: 8-bit DACs, and the speaker's few levels.
        const int drop = 16 - s.info().bits;
        for (int16_t& v : frames) v = int16_t((v >> drop) * (1 << drop));
        queueFrames(m, s.mixSegment, frames);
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
      m.out8(kPicCommandPort, kEndOfInterrupt);
    }
  });
}

SoundKit::~SoundKit() {
  if (state_->playing) kitStop();
  if (state_->module) state_->openMpt.destroy(state_->module);
}

SoundKit::Device SoundKit::device() const { return state_->info().device; }

namespace {
void print(Cpu& m, const std::string& text) {
  for (char c : text) {
    Regs r;
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    m.intr(0x10, r);
  }
}

// Reads a key through DOS and gives the chosen index, or `fallback` on Enter.
int choose(Cpu& m, int count, int fallback) {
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
  Cpu& m = s.machine;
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
  Cpu& m = s.machine;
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
  if (!bytes.empty() && s.openMpt.load()) {
    s.module = s.openMpt.createFromMemory2(bytes.data(), bytes.size(), silentLog, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    if (s.module) {
      s.openMpt.setRepeatCount(s.module, -1);
      // No random dither, so that a run sounds the same every time; and the level of the
      // GUS player's mix on the card at its default gain (10 dB below unity), which leaves
      // the 16-bit output the same headroom. The library's own level turns a MOD with more
      // than four channels down in proportion to their number, an MTM not (as measured on
      // the tunes), where the card sums every channel at its full level.
      s.openMpt.ctlSetInteger(s.module, "dither", 0);
      const char* type = s.openMpt.getMetadata(s.module, "type");
      const bool mod = type && std::string(type) == "mod";
      s.openMpt.freeString(type);
      const int channels = std::max(s.openMpt.getNumChannels(s.module), 4);
      const double gain = mod ? -200 + 2000 * std::log10(channels / 4.0) : 50;
      s.openMpt.setRenderParam(s.module, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL,
                               int32_t(std::lround(gain)));
    }
  }
  return false;
}

void SoundKit::kitPlay() {
  State& s = *state_;
  Cpu& m = s.machine;
  if (s.playing) return;
  s.ticks = 0;
  s.mixedUpTo = 0;
  if (s.rate > 0) {
    Regs alloc;
    alloc.ax = 0x4800;
    alloc.bx = kMixBufferFrames * 4 / 16;
    m.intr(0x21, alloc);
    // Without the memory the kit plays nothing, as without a device.
    if (!alloc.carry) {
      s.mixSegment = alloc.ax;
      m.out16(kDacRatePort, uint16_t(s.rate));
      m.out8(kDacControlPort, 1);
    }
  }
  Regs get;
  get.ax = 0x3508;
  m.intr(0x21, get);
  s.savedTimerVector = FarPtr{get.bx, get.es};
  m.cli();
  m.setVector(0x08, s.handler);
  m.out8(kPitControlPort, kPitChannel0Mode3);
  m.out8(kPitChannel0Port, kTickDivisor & 0xFF);
  m.out8(kPitChannel0Port, kTickDivisor >> 8);
  s.playing = true;
  m.sti();
}

void SoundKit::kitStop() {
  State& s = *state_;
  Cpu& m = s.machine;
  if (!s.playing) return;
  m.cli();
  m.setVector(0x08, s.savedTimerVector);
  m.out8(kPitControlPort, kPitChannel0Mode3);
  m.out8(kPitChannel0Port, kStandardDivisor & 0xFF);
  m.out8(kPitChannel0Port, (kStandardDivisor >> 8) & 0xFF);
  s.playing = false;
  m.sti();
  if (s.mixSegment) {
    m.out8(kDacControlPort, 0);
    Regs r;
    r.ax = 0x4900;
    r.es = s.mixSegment;
    m.intr(0x21, r);
    s.mixSegment = 0;
  }
}

void SoundKit::kitFree() {
  State& s = *state_;
  if (s.module) {
    s.openMpt.destroy(s.module);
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

}  // namespace kit
