#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/audio/timeline.h"
#include "platform/bios.h"
#include "platform/dmadac.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/ports.h"
#include "platform/speaker.h"
#include "platform/vga.h"

namespace pc {

namespace {
// Must stay a power of two: addresses wrap by masking with kMemorySize - 1, so 100000h becomes 0.
constexpr uint32_t kMemorySize = 1u << 20;
constexpr uint32_t kVgaWindowStart = 0xA0000;
constexpr uint32_t kVgaWindowEnd = 0xB0000;
constexpr uint32_t kRomStart = 0xC0000;
constexpr uint32_t kPortCount = 65536;
constexpr Time kNever = std::numeric_limits<Time>::max();
}  // namespace

Machine::Machine(const MachineConfig& config) : ram_(kMemorySize), ports_(kPortCount) {
  powerOn(config, {});
}

// Defined here, where the device classes are complete, because unique_ptr cannot delete a type
// that is only forward-declared.
Machine::~Machine() = default;

void Machine::powerOn(const MachineConfig& config, Vga::Planes planes) {
  pic_ = std::make_unique<Pic>();
  pit_ = std::make_unique<Pit>(*this);
  vga_ = std::make_unique<Vga>(*this, std::move(planes));
  keyboard_ = std::make_unique<Keyboard>(*this);
  audio_ = std::make_unique<AudioTimeline>(*this);
  speaker_ = std::make_unique<Speaker>(*this);
  dac_ = std::make_unique<DmaDac>(*this);
  mapPorts(kPicCommandPort, kPicDataPort, pic_.get());
  mapPorts(kPitChannel0Port, kPitControlPort, pit_.get());  // channel 2 goes on to the speaker
  mapPorts(kKeyboardDataPort, kKeyboardDataPort, keyboard_.get());
  mapPorts(kKeyboardStatusPort, kKeyboardStatusPort, keyboard_.get());
  mapPorts(kVgaFirstPort, kVgaLastPort, vga_.get());
  mapPorts(kPitChannel2Port, kPitChannel2Port, speaker_.get());
  mapPorts(kSystemControlPort, kSystemControlPort, speaker_.get());
  mapPorts(kDacRatePort, kDacFramesPort + 1, dac_.get());
  // The BIOS comes up first (vectors, data area, timer at 18.2 per second), then DOS.
  bios_ = std::make_unique<Bios>(*this);
  dos_ = std::make_unique<Dos>(*this, config.currentDirectory, config.servedFiles);
}

// In the order the destructor takes them: the last made first.
void Machine::removeDevices() {
  dac_.reset();
  speaker_.reset();
  audio_.reset();
  dos_.reset();
  bios_.reset();
  keyboard_.reset();
  vga_.reset();
  pit_.reset();
  pic_.reset();
}

void Machine::reset(const MachineConfig& config) {
  Vga::Planes planes = vga_->takePlanes();
  removeDevices();
  std::memset(ram_.data(), 0, kMemorySize);
  // Only the ports between the lowest and the highest ever mapped can hold a device.
  if (mappedFirst_ <= mappedLast_) {
    std::fill(ports_.data() + mappedFirst_, ports_.data() + mappedLast_ + 1, nullptr);
  }
  mappedFirst_ = kPortCount;
  mappedLast_ = 0;
  interruptFlag_ = true;
  now_ = 0;
  quietUntil_ = 0;
  busyTime_ = 0;
  eventOrder_ = 0;
  events_.clear();
  actions_.clear();
  freeSlots_.clear();
  cancelled_.clear();
  nextEventId_ = 1;
  portTrace_ = nullptr;
  handlers_.clear();
  nextHandlerOffset_.clear();
  pacer_ = nullptr;
  programRunning_ = false;
  runningHandler_ = nullptr;
  powerOn(config, std::move(planes));
}

// ---- Ports

uint8_t Machine::in8(uint16_t port) {
  spend(kPortCycle);
  PortDevice* device = ports_[port];
  // An unmapped port reads as all ones.
  const uint8_t value = device ? device->in8(port) : 0xFF;
  if (portTrace_) portTrace_(port, value, false, 8);
  deliverInterrupts();
  return value;
}

void Machine::out8(uint16_t port, uint8_t value) {
  // The common case, a cycle in which no event falls due and nobody traces, in as few steps
  // as it takes (a sample upload is five accesses a byte); anything else the long way.
  if (portTrace_ || !quietPortCycle()) [[unlikely]] {
    slowOut8(port, value);
    return;
  }
  if (PortDevice* device = ports_[port]) device->out8(port, value);
  deliverInterrupts();
}

void Machine::slowOut8(uint16_t port, uint8_t value) {
  spend(kPortCycle);
  // Renews the limit for the quick path. With the clock now at 1,000,000 and the next event at
  // 5,000,000, writes ending at 2, 3 and 4 million are quick; the one ending at 5 million comes
  // back here and runs the event.
  quietUntil_ = nextEventTime();
  if (portTrace_) portTrace_(port, value, true, 8);
  if (PortDevice* device = ports_[port]) device->out8(port, value);
  deliverInterrupts();
}

// Costs one cycle even where PortDevice splits the word into two bytes. Both halves go to the
// device mapped at `port`, whatever is mapped at port + 1.
uint16_t Machine::in16(uint16_t port) {
  spend(kPortCycle);
  PortDevice* device = ports_[port];
  const uint16_t value = device ? device->in16(port) : 0xFFFF;
  if (portTrace_) portTrace_(port, value, false, 16);
  deliverInterrupts();
  return value;
}

void Machine::out16(uint16_t port, uint16_t value) {
  if (portTrace_ || !quietPortCycle()) [[unlikely]] {
    slowOut16(port, value);
    return;
  }
  if (PortDevice* device = ports_[port]) device->out16(port, value);
  deliverInterrupts();
}

void Machine::slowOut16(uint16_t port, uint16_t value) {
  spend(kPortCycle);
  quietUntil_ = nextEventTime();
  if (portTrace_) portTrace_(port, value, true, 16);
  if (PortDevice* device = ports_[port]) device->out16(port, value);
  deliverInterrupts();
}

void Machine::outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values) {
  const size_t per = pattern.size();
  if (per == 0) return;
  const size_t units = values.size() / per;
  // One device takes the whole pattern, or the writes go one by one.
  PortDevice* const device = ports_[pattern[0].port];
  bool oneDevice = device != nullptr;
  for (const PortSlot& slot : pattern) oneDevice = oneDevice && ports_[slot.port] == device;
  const Time unitTime = kPortCycle * Time(per);
  size_t done = 0;
  while (done < units) {
    // The whole units whose every cycle ends before the next event (as quietPortCycle has
    // it), while nobody traces, go to the device at once if it takes them.
    size_t taken = 0;
    if (oneDevice && !portTrace_ && quietUntil_ > now_) {
      const auto quiet = size_t((quietUntil_ - now_ - 1) / unitTime);
      if (quiet > 0) {
        taken =
            device->outUnits(pattern, values.subspan(done * per), std::min(quiet, units - done));
        now_ += unitTime * Time(taken);
        busyTime_ += unitTime * Time(taken);
      }
    }
    if (taken > 0) {
      // No interrupt was raised meanwhile: what is pending stays so, delivered as at the
      // last of the writes.
      deliverInterrupts();
      done += taken;
      continue;
    }
    // Otherwise the next unit the long way (which also brings quietUntil_ up to date).
    for (size_t i = 0; i < per; ++i) {
      const uint16_t value = values[done * per + i];
      if (pattern[i].wide) {
        out16(pattern[i].port, value);
      } else {
        out8(pattern[i].port, uint8_t(value));
      }
    }
    ++done;
  }
}

void Machine::mapPorts(uint16_t first, uint16_t last, PortDevice* device) {
  // The counter is wider than a port number so that the loop can end when `last` is FFFFh.
  for (uint32_t p = first; p <= last; ++p) ports_[p] = device;
  mappedFirst_ = std::min<uint32_t>(mappedFirst_, first);
  mappedLast_ = std::max<uint32_t>(mappedLast_, last);
}

// ---- Interrupt flag

void Machine::cli() { interruptFlag_ = false; }

void Machine::sti() {
  interruptFlag_ = true;
  deliverInterrupts();
}

// ---- Memory

uint8_t Machine::peek8(uint32_t linear) const {
  linear &= kMemorySize - 1;
  // Only A0000h to AFFFFh goes to the VGA; the text buffer above it is ordinary bytes in ram_.
  if (linear >= kVgaWindowStart && linear < kVgaWindowEnd) {
    return vga_->readWindow(linear - kVgaWindowStart);
  }
  return ram_[linear];
}

void Machine::poke8(uint32_t linear, uint8_t value) {
  linear &= kMemorySize - 1;
  if (linear >= kVgaWindowStart && linear < kVgaWindowEnd) {
    vga_->writeWindow(linear - kVgaWindowStart, value);
    return;
  }
  if (linear >= kRomStart) return;  // ROM ignores writes
  ram_[linear] = value;
}

uint16_t Machine::peek16(uint32_t linear) const {
  // Each byte wraps on its own: a word at FFFFFh takes its low byte there and its high byte from
  // address 0.
  return uint16_t(peek8(linear) | (peek8(linear + 1) << 8));
}

void Machine::poke16(uint32_t linear, uint16_t value) {
  poke8(linear, uint8_t(value));
  poke8(linear + 1, uint8_t(value >> 8));
}

uint32_t Machine::peek32(uint32_t linear) const {
  return peek16(linear) | (uint32_t(peek16(linear + 2)) << 16);
}

void Machine::poke32(uint32_t linear, uint32_t value) {
  poke16(linear, value & 0xFFFF);
  poke16(linear + 2, uint16_t(value >> 16));
}

void Machine::pokeBlock(uint32_t linear, std::span<const uint8_t> bytes) {
  linear &= kMemorySize - 1;
  // The whole block must lie on one side of each border for the quick copy. Two bytes at 9FFFFh
  // end at A0001h, so they fall to the byte loop: one goes to RAM, the other to the VGA.
  const bool plainRam = linear + bytes.size() <= kVgaWindowStart ||
                        (linear >= kVgaWindowEnd && linear + bytes.size() <= kRomStart);
  if (plainRam) {
    std::memcpy(ram_.data() + linear, bytes.data(), bytes.size());
    return;
  }
  if (linear >= kVgaWindowStart && linear + bytes.size() <= kVgaWindowEnd) {
    vga_->writeWindowBlock(linear - kVgaWindowStart, bytes);
    return;
  }
  for (size_t i = 0; i < bytes.size(); ++i) poke8(uint32_t(linear + i), bytes[i]);
}

void Machine::peekBlock(uint32_t linear, std::span<uint8_t> bytes) const {
  linear &= kMemorySize - 1;
  // Reads may run up to the end of memory, unlike pokeBlock(), because ROM is barred only to
  // writes.
  if (linear + bytes.size() <= kVgaWindowStart ||
      (linear >= kVgaWindowEnd && linear + bytes.size() <= kMemorySize)) {
    std::memcpy(bytes.data(), ram_.data() + linear, bytes.size());
    return;
  }
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = peek8(uint32_t(linear + i));
}

// ---- Code addresses and interrupts

FarPtr Machine::installHandler(uint16_t segment, std::string name, Handler handler) {
  uint16_t& offset = nextHandlerOffset_[segment];
  // The map makes a new segment's entry 0, which marks it as unused. Handlers then get offsets
  // 0100h, 0110h, 0120h and so on, separately for each segment.
  if (offset == 0) offset = 0x0100;
  const FarPtr at{offset, segment};
  offset = uint16_t(offset + 0x10);
  // The key is the linear address, so a different segment:offset pair for the same address finds
  // the same handler.
  handlers_[at.linear()] = {std::move(name), std::move(handler)};
  return at;
}

void Machine::callFar(FarPtr target, Regs& regs) {
  auto it = handlers_.find(target.linear());
  if (it == handlers_.end()) {
    std::fprintf(stderr, "virtual PC: jump to %04X:%04X, where no code is installed, from %s\n",
                 target.segment, target.offset,
                 runningHandler_ ? runningHandler_->c_str() : "the program's own code");
    terminate(RunEnded::Why::Crash, -1);
  }
  // Copy: the handler may install others, which must not move the one running. Its name
  // stays where it is, as installed code is never replaced while a program runs.
  Handler handler = it->second.second;
  struct Running {
    const std::string*& current;
    const std::string* caller;
    ~Running() { current = caller; }  // also when the run ends inside
  } running{runningHandler_, runningHandler_};
  runningHandler_ = &it->second.first;
  handler(regs);
}

void Machine::intr(uint8_t vectorNumber, Regs& regs) {
  // Requests already pending are taken under the caller's flag, before the service runs with
  // interrupts off.
  deliverInterrupts();
  const bool savedFlag = interruptFlag_;
  interruptFlag_ = false;
  callFar(vector(vectorNumber), regs);
  interruptFlag_ = savedFlag;  // IRET restores the caller's flags
  deliverInterrupts();
}

// Each table entry is four bytes, offset word first. Vector 8, the timer's, has its offset at 20h
// and its segment at 22h.
FarPtr Machine::vector(uint8_t n) const { return FarPtr{peek16(4u * n), peek16(4u * n + 2)}; }

void Machine::setVector(uint8_t n, FarPtr value) {
  poke16(4u * n, value.offset);
  poke16(4u * n + 2, value.segment);
}

// Only records the request; no handler runs until the next delivery point.
void Machine::raiseIrq(int line) { pic_->raise(line); }

void Machine::deliverInterrupts() {
  // The common case on every port access: nothing is requested.
  if (!interruptFlag_ || pic_->requests() == 0) return;
  // Nesting is bounded by the controller: a line in service holds back itself and every
  // lower priority, so at most eight hardware handlers can be active at once.
  while (interruptFlag_) {
    const int line = pic_->pendingLine();
    if (line < 0) return;
    pic_->acknowledge(line);
    interruptFlag_ = false;
    Regs scratch;
    callFar(vector(uint8_t(Pic::kVectorBase + line)), scratch);
    interruptFlag_ = true;  // IRET: the flag was set when the interrupt was taken
  }
}

// ---- Time

Machine::EventId Machine::schedule(Time at, std::function<void()> action) {
  const EventId id = nextEventId_++;
  uint32_t slot;
  if (freeSlots_.empty()) {
    slot = uint32_t(actions_.size());
    actions_.push_back(std::move(action));
  } else {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
    actions_[slot] = std::move(action);
  }
  // A time already past becomes now, so an event cannot pull the clock back; the running order
  // number settles ties.
  events_.push(Event{at < now_ ? now_ : at, eventOrder_++, id, slot});
  // Without this, quick port writes could carry the clock past the new event.
  quietUntil_ = std::min(quietUntil_, at < now_ ? now_ : at);
  return id;
}

std::function<void()> Machine::takeAction(uint32_t slot) {
  std::function<void()> action = std::move(actions_[slot]);
  // A moved-from std::function has no specified content; assigning null makes sure that its
  // captures are released.
  actions_[slot] = nullptr;
  freeSlots_.push_back(slot);
  return action;
}

// The queue cannot drop an entry from its middle, so the id is only noted and nextEventTime()
// discards the event when it reaches the top. Meant for events still queued; Pit keeps hasEvent_
// to know this.
void Machine::cancel(EventId id) { cancelled_.insert(id); }

// When this returns anything but kNever, the top of the queue is a live event, which advance()
// relies on when it pops it.
Time Machine::nextEventTime() {
  while (!events_.empty()) {
    auto it = cancelled_.find(events_.top().id);
    if (it == cancelled_.end()) return events_.top().at;
    cancelled_.erase(it);
    takeAction(events_.top().slot);
    events_.pop();
  }
  return kNever;
}

void Machine::waitUntil(Time target) { advance(target, true); }

void Machine::advance(Time target, bool deliverBetweenEvents) {
  for (;;) {
    Time step = std::min(nextEventTime(), target);
    // The pacer may allow less than asked, in which case the outer loop goes round again; max
    // keeps its answer from turning the clock back.
    if (pacer_) step = std::max(now_, pacer_(step));
    // Run what is due by `step`, in time order; a pacer may have added input meanwhile.
    for (Time next = nextEventTime(); next <= step; next = nextEventTime()) {
      const Event event = events_.top();
      events_.pop();
      // Out of its slot first: the action may schedule others, which may take the slot.
      const std::function<void()> action = takeAction(event.slot);
      now_ = event.at;
      action();
      if (deliverBetweenEvents) deliverInterrupts();
    }
    // A handler's port accesses may already have moved the clock beyond `step`, so it is only ever
    // set forward here.
    if (step > now_) now_ = step;
    if (deliverBetweenEvents) deliverInterrupts();
    if (now_ >= target) return;
  }
}

void Machine::waitFor(const std::function<bool()>& done) {
  while (!done()) {
    const Time next = nextEventTime();
    // With an empty queue no event can change the condition, and waiting for kNever would not end.
    if (next == kNever) {
      std::fprintf(stderr, "virtual PC: the program waits for something that never comes\n");
      terminate(RunEnded::Why::HostStop, -1);
    }
    waitUntil(next);
  }
}

// ---- Running a program

RunEnded Machine::run(const std::function<void()>& entry) {
  programRunning_ = true;
  RunEnded result{RunEnded::Why::Exit, 0};
  try {
    entry();
  } catch (const RunEnded& ended) {
    result = ended;
  }
  programRunning_ = false;
  // A terminate() inside a handler unwinds past the lines that restore the flag, so it is set
  // again here.
  interruptFlag_ = true;
  return result;
}

void Machine::terminate(RunEnded::Why why, int code) { throw RunEnded{why, code}; }

}  // namespace pc
