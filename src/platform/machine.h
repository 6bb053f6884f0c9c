// The virtual PC: a deterministic stand-in for the real-mode DOS machine the reader was
// written for. The system's code reaches it only as a DOS program reaches a PC: ports,
// the interrupt flag, the 1 MB address space, software interrupts (DOS and BIOS services)
// and hardware interrupts delivered through the vector table.
//
// Time model. One virtual clock (picoseconds) drives every device. The program's own code
// takes no virtual time, but its I/O does: every port access takes one ISA bus I/O cycle
// (kPortCycle), and a DOS file read the time a hard disk of the period needs (see Dos). The
// clock also moves inside waits (a poll of a status port, a DOS or BIOS call that waits for
// a key, an explicit wait of the host). Events that fall due while the clock moves run in
// time order; interrupt requests are delivered only at port accesses, sti, service calls
// and waits, so a run is reproducible bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/machine_side.h"
#include "platform/types.h"
#include "platform/zeroed.h"

namespace pc {

// A device on the port bus. Word accesses default to two byte accesses, low byte first (kept
// out of line, so that a caller's every port access does not carry them inlined).
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in8(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;
  [[gnu::noinline]] virtual uint16_t in16(uint16_t port) {
    return uint16_t(in8(port) | (in8(port + 1) << 8));
  }
  [[gnu::noinline]] virtual void out16(uint16_t port, uint16_t value) {
    out8(port, uint8_t(value));
    out8(uint16_t(port + 1), uint8_t(value >> 8));
  }
  // Cpu::outUnits's writes, `units` of them at most, all to this device, in a stretch of
  // time in which nothing else happens (no event falls due, nobody traces): the device may
  // take the first so many whole units at once, if that leaves it as the writes one by one
  // would and needs nothing done at their times (nothing heard changes, no interrupt is
  // raised), and returns how many it took. By default none, and the machine writes them.
  virtual size_t outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values,
                          size_t units) {
    (void)pattern, (void)values, (void)units;
    return 0;
  }
};

// Called while the clock is about to advance to `target`; the window host blocks here until
// the wall clock has caught up and injects the user's input at the current virtual time.
// Returns the time the clock may advance to (at most target; less when input arrived).
using Pacer = std::function<Time(Time target)>;

class Pic;
class Pit;
class Vga;
class Keyboard;
class Bios;
class Dos;
class AudioTimeline;
class Speaker;
class DmaDac;

// A read-only file DOS serves from memory as if it lay in the current directory.
struct ServedFile {
  std::string name;  // its DOS name, matched as DOS matches, without regard to case
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct MachineConfig {
  std::string currentDirectory = ".";
  // Files found beside the directory's own (an issue's tunes), none written to any folder;
  // one of them hides a file of the same name in the directory.
  std::vector<ServedFile> servedFiles{};
};

// The whole machine, for the hosts, the devices, the firmware and tests. The program sees it
// only as a Cpu.
class Machine final : public Cpu {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  // Returns the machine to the state a new one made with `config` has: memory and port
  // table zeroed, no events, handlers, trace or pacer, the clock at 0, devices and firmware
  // made anew. Devices mapped from outside are unmapped. A process that runs many short
  // programs (a fuzz target) keeps its memory instead of asking for 1.5 MB each time.
  // Not while a program runs.
  void reset(const MachineConfig& config = {});

  // ---- Ports. Each access takes one I/O cycle of the ISA bus: the clock moves on by
  // kPortCycle, then the device sees the access (a read returns what the device holds at the
  // end of the cycle). Each access is a point at which a pending interrupt is delivered.
  // 8 MHz bus, an 8-bit I/O cycle of 6 bus clocks plus the CPU's synchronisation to the bus
  // (see docs/architecture.md): one microsecond.
  static constexpr Time kPortCycle = 1'000'000;
  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  uint16_t in16(uint16_t port) override;
  void out16(uint16_t port, uint16_t value) override;
  void outUnits(std::span<const PortSlot> pattern, std::span<const uint16_t> values) override;
  // Ports first..last (inclusive) go to `device`; a later mapping replaces an earlier one.
  void mapPorts(uint16_t first, uint16_t last, PortDevice* device);
  // Called on every port access with (port, value, isWrite, width); for tests that record
  // the traffic. Null to stop.
  using PortTrace = std::function<void(uint16_t, uint32_t, bool, int)>;
  void setPortTrace(PortTrace trace) { portTrace_ = std::move(trace); }

  // ---- The interrupt flag.
  void cli() override;
  void sti() override;
  bool interruptsEnabled() const { return interruptFlag_; }

  // ---- Memory: 1 MB, linear addresses (wrapping at 1 MB as the A20 line off does).
  // A0000h-AFFFFh goes through the VGA's map mask; B8000h-BFFFFh is the text buffer.
  uint8_t peek8(uint32_t linear) const override;
  void poke8(uint32_t linear, uint8_t value) override;
  uint16_t peek16(uint32_t linear) const override;
  void poke16(uint32_t linear, uint16_t value) override;
  uint32_t peek32(uint32_t linear) const override;
  void poke32(uint32_t linear, uint32_t value) override;
  void pokeBlock(uint32_t linear, std::span<const uint8_t> bytes) override;
  void peekBlock(uint32_t linear, std::span<uint8_t> bytes) const override;
  // Plain RAM, bypassing the VGA window (for DOS and BIOS internals and for tests).
  uint8_t* ram() { return ram_.data(); }
  const uint8_t* ram() const { return ram_.data(); }

  // ---- Interrupts and code addresses (see Cpu).
  FarPtr installHandler(uint16_t segment, std::string name, Handler handler) override;
  void callFar(FarPtr target, Regs& regs) override;
  void intr(uint8_t vector, Regs& regs) override;
  FarPtr vector(uint8_t n) const override;
  void setVector(uint8_t n, FarPtr value) override;
  // A device raises or drops an interrupt request line of the master controller.
  void raiseIrq(int line);

  // ---- Time.
  Time now() const { return now_; }
  using EventId = uint64_t;
  // Runs `action` when the clock reaches `at` (never earlier than now). Events at equal
  // times run in the order they were scheduled.
  EventId schedule(Time at, std::function<void()> action);
  void cancel(EventId id);
  // Advances the clock to `target`, running events and delivering interrupts in time order.
  void waitUntil(Time target);
  // The clock moves on by `cost` for an instruction's work (a bus cycle): events that fall
  // due meanwhile run at their times, in order, and a request they raise is taken after the
  // instruction, at the next delivery point. Only a comparison when no event falls due.
  void spend(Time cost) {
    busyTime_ += cost;
    const Time until = now_ + cost;
    if (events_.empty() || events_.top().at > until) {
      now_ = until;
      return;
    }
    advance(until, false);
  }
  // Advances event by event until `done()` holds (checked before each step). A wait with
  // nothing scheduled ever again ends the run (nothing could ever wake it).
  void waitFor(const std::function<bool()>& done);
  // Delivers a pending interrupt if the flag and the controller allow it.
  void deliverInterrupts();
  void setPacer(Pacer pacer) { pacer_ = std::move(pacer); }
  // Virtual time spent so far on the program's own work (bus cycles), as against waiting:
  // a host can tell a program that is uploading or computing from one that idles in a poll.
  Time busyTime() const { return busyTime_; }

  // ---- Running a program. Runs `entry` until it ends; returns how it ended. The run
  // also ends when `entry` returns (return code 0).
  RunEnded run(const std::function<void()>& entry);
  [[noreturn]] void terminate(RunEnded::Why why, int code);
  bool programRunning() const { return programRunning_; }

  // ---- Devices.
  Pic& pic() { return *pic_; }
  Pit& pit() { return *pit_; }
  Vga& vga() { return *vga_; }
  Keyboard& keyboard() { return *keyboard_; }
  Bios& bios() { return *bios_; }
  Dos& dos() { return *dos_; }
  AudioTimeline& audio() { return *audio_; }
  Speaker& speaker() { return *speaker_; }
  DmaDac& dmaDac() { return *dac_; }

  // Segments of the machine's own code (BIOS at F000h, DOS kernel below the first MCB).
  static constexpr uint16_t kBiosSegment = 0xF000;
  static constexpr uint16_t kDosSegment = 0x0070;

 private:
  // Port writes the long way: any event due in the cycle, the trace.
  [[gnu::noinline]] void slowOut8(uint16_t port, uint8_t value);
  [[gnu::noinline]] void slowOut16(uint16_t port, uint16_t value);
  // spend(kPortCycle) when no event falls due in the cycle (the clock moves on, true); else
  // false, and nothing has happened. quietUntil_ is never later than the next event (a new
  // event lowers it), often earlier, as it is brought up to date only on the long way.
  bool quietPortCycle() {
    const Time until = now_ + kPortCycle;
    if (until >= quietUntil_) return false;
    busyTime_ += kPortCycle;
    now_ = until;
    return true;
  }
  // The queue holds plain records; the actions wait in slots of their own, so that keeping
  // the queue in order moves no function objects.
  struct Event {
    Time at;
    uint64_t order;
    EventId id;
    uint32_t slot;  // in actions_
  };
  struct EventLater {
    bool operator()(const Event& a, const Event& b) const {
      return a.at != b.at ? a.at > b.at : a.order > b.order;
    }
  };
  Time nextEventTime();
  // The action in `slot`, which is free again.
  std::function<void()> takeAction(uint32_t slot);
  // Makes the devices and brings up the firmware, on zeroed memory and port table.
  // `planes`: the storage a VGA had before, or none.
  void powerOn(const MachineConfig& config, std::array<std::vector<uint8_t>, 4> planes);
  void removeDevices();
  // Runs the events due up to `target` in time order (consulting the pacer), delivering
  // interrupts after each one or only at the caller's next delivery point.
  void advance(Time target, bool deliverBetweenEvents);

  ZeroedArray<uint8_t> ram_;
  bool interruptFlag_ = true;
  Time now_ = 0;
  Time busyTime_ = 0;
  Time quietUntil_ = 0;  // see quietPortCycle
  uint64_t eventOrder_ = 0;
  struct EventQueue : std::priority_queue<Event, std::vector<Event>, EventLater> {
    void clear() { c.clear(); }  // keeps the storage
  };
  EventQueue events_;
  std::vector<std::function<void()>> actions_;
  std::vector<uint32_t> freeSlots_;
  std::set<EventId> cancelled_;
  EventId nextEventId_ = 1;
  ZeroedArray<PortDevice*> ports_;                 // null where nothing is mapped
  uint32_t mappedFirst_ = 65536, mappedLast_ = 0;  // the ports ever mapped lie between
  PortTrace portTrace_;
  std::map<uint32_t, std::pair<std::string, Handler>> handlers_;
  std::map<uint16_t, uint16_t> nextHandlerOffset_;
  Pacer pacer_;
  bool programRunning_ = false;
  // The name of the installed code running (the innermost call), for the message of a wild
  // jump; null in the program's own code.
  const std::string* runningHandler_ = nullptr;

  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Pit> pit_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<AudioTimeline> audio_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<DmaDac> dac_;  // plays through audio_
};

// An event that a device keeps scheduled at most once, such as its next tick: scheduling it
// again replaces the one pending. The action runs with the event no longer pending, so it
// may schedule the next one.
class ScheduledEvent {
 public:
  explicit ScheduledEvent(Machine& machine) : machine_(machine) {}
  ScheduledEvent(const ScheduledEvent&) = delete;
  ScheduledEvent& operator=(const ScheduledEvent&) = delete;

  // Runs `action` when the clock reaches `time`, in place of the event pending, if any.
  template <typename Action>
  void at(Time time, Action action) {
    cancel();
    pending_ = true;
    id_ = machine_.schedule(time, [this, action = std::move(action)]() mutable {
      pending_ = false;
      action();
    });
  }
  void cancel() {
    if (pending_) machine_.cancel(id_);
    pending_ = false;
  }
  bool pending() const { return pending_; }

 private:
  Machine& machine_;
  Machine::EventId id_ = 0;
  bool pending_ = false;
};

}  // namespace pc
