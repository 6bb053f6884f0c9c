// The player's five entry points and its timer interrupt handler.
#include "gusplayer/player.h"

#include <algorithm>
#include <string_view>

#include "gusplayer/dosio.h"
#include "gusplayer/playerstate.h"
#include "platform/ports.h"

namespace tarv {

namespace {

// The banner as DOS prints it: the name, a centred dot, the version with its beta mark, a
// line, the credit; ended by the '$' that DOS does not print.
constexpr std::string_view kBanner =
    "GUS Module Player \xFA v0.20\xE1  \xC4  by the Tarvendel crew\r\n$";

using pc::kEndOfInterrupt;
using pc::kPicCommandPort;
using pc::kPitChannel0Mode3;
using pc::kPitChannel0Port;
using pc::kPitControlPort;
// The vector table starts at address 0 with four bytes per interrupt, so interrupt 8 has its
// offset word at 20h and its segment word at 22h.
constexpr uint32_t kTimerVectorAddress = 0x08 * 4;

}  // namespace

GusPlayerState::GusPlayerState(pc::Cpu& m) : machine(m), card(m) {
  // The banner has the 64 bytes below the header buffer; a longer one would spill into it.
  static_assert(kBanner.size() <= kHeaderBufferOffset - kBannerOffset);
  // The callback holds `this`, so the timer vector must be given back through playerStop before
  // this object is destroyed.
  timerHandler = machine.installHandler(kPlayerCodeSegment, "gus player timer",
                                        [this](pc::Regs& regs) { playerTimerTick(regs); });
}

void GusPlayerState::printBanner() {
  const uint32_t at = dataLinear(kBannerOffset);
  // DOS function 09h prints from DS:DX, so the text must first lie in the machine's own memory.
  for (size_t i = 0; i < kBanner.size(); ++i) machine.poke8(uint32_t(at + i), uint8_t(kBanner[i]));
  pc::Regs r;
  r.setAh(0x09);
  r.ds = kPlayerDataSegment;
  r.dx = kBannerOffset;
  machine.intr(0x21, r);
}

void GusPlayerState::playerTimerTick(pc::Regs& regs) {
  ++ticksSinceStart;
  runTickEffects();
  // Effects have already run for this tick, so a tick routine set by the new row first acts on the
  // next one.
  if (--song.tickCounter == 0) {
    if (song.songFormat == 1) {
      advanceRowMtm();
    } else {
      advanceRowMod();
    }
    // Reloaded after the row, so a speed changed while it plays already sets that row's length.
    song.tickCounter = song.speed;
  }
  // The accumulator carries once per 65536 timer clocks, the standard tick. At rate 23863 the
  // third tick reaches 71589: it chains and keeps 6053. A rate of 0 never carries.
  const uint32_t sum = uint32_t(chainAccumulator) + chainRate;
  chainAccumulator = uint16_t(sum);
  if (sum > 0xFFFF) {
    // The previous handler (the BIOS clock) sends the end of interrupt itself.
    ++chainedTicks;
    machine.callFar(savedTimerVector, regs);
    return;
  }
  machine.out8(kPicCommandPort, kEndOfInterrupt);
}

void GusPlayerState::setTempo(uint8_t tempo) {
  // Tempo 125 gives 50 ticks a second and divisor 23863. The floor of 19 keeps the divisor within
  // 16 bits: 18 would need 66287.
  const uint32_t rate = std::max<uint32_t>(19, (2u * tempo) / 5);
  const uint16_t divisor = uint16_t(kTimerClock / rate);
  chainRate = divisor;
  programTimer(std::nullopt, divisor);
}

void GusPlayerState::programTimer(std::optional<pc::FarPtr> handler, uint16_t divisor) {
  // An interrupt between the paired writes would meet half a vector or half a divisor.
  machine.cli();
  if (handler) {
    machine.poke16(kTimerVectorAddress, handler->offset);
    machine.poke16(kTimerVectorAddress + 2, handler->segment);
  }
  machine.out8(kPitControlPort, kPitChannel0Mode3);
  machine.out8(kPitChannel0Port, uint8_t(divisor & 0xFF));
  machine.out8(kPitChannel0Port, uint8_t(divisor >> 8));
  machine.sti();
}

void GusPlayerState::releasePatternStorage() {
  // A segment of 0 means nothing is held, so repeated calls are harmless.
  if (song.patternStorage == 0) return;
  dosFree(machine, song.patternStorage);
  song.patternStorage = 0;
  song.patternStorageBytes = 0;
  song.storedTracks = 0;
}

// ---- Entry points

GusPlayer::GusPlayer(pc::Cpu& machine) : state_(std::make_unique<GusPlayerState>(machine)) {}

// Defined here because unique_ptr needs the complete GusPlayerState, which the header only
// declares.
GusPlayer::~GusPlayer() = default;

FailureFlag GusPlayer::playerInit() {
  GusPlayerState& s = *state_;
  s.printBanner();
  if (!s.card.gusDetect()) return true;
  s.card.gusReset();
  s.card.gusSizeMemory();
  return false;
}

FailureFlag GusPlayer::playerLoad(pc::FarPtr path) {
  GusPlayerState& s = *state_;
  s.loadFailure = nullptr;
  // A failed open returns before the release below, so the song already held stays loaded.
  const auto handle = dosOpen(s.machine, path, 2);
  if (!handle) return s.fail("DOS cannot open the file for reading and writing");
  // A song still held is given back first: the new one takes its place.
  s.releasePatternStorage();
  // A file shorter than the header leaves the rest of the buffer cleared, never holding
  // the previous tune's signature.
  const uint32_t header = pc::linearAddress(kPlayerDataSegment, kHeaderBufferOffset);
  for (uint32_t i = 0; i < kHeaderBufferSize; ++i) s.machine.poke8(header + i, 0);
  const int32_t got =
      dosRead(s.machine, *handle, kPlayerDataSegment, kHeaderBufferOffset, kHeaderBufferSize);
  // Only a negative count is a read error; a short read goes on to the loaders.
  bool failed = got < 0 && s.fail("DOS could not read the header");
  if (!failed) {
    const bool mtm = s.machine.peek8(header) == 'M' && s.machine.peek8(header + 1) == 'T' &&
                     s.machine.peek8(header + 2) == 'M';
    s.song.songFormat = mtm ? 1 : 0;
    failed = mtm ? s.loadMtm(*handle) : s.loadMod(*handle);
  }
  dosClose(s.machine, *handle);
  return failed;
}

void GusPlayer::playerStart(uint16_t chainPrevious) {
  GusPlayerState& s = *state_;
  pc::Cpu& m = s.machine;
  if (chainPrevious == 0) s.chainRate = 0;
  for (int k = 0; k < s.song.channelCount; ++k) s.channels[k] = ChannelState{};
  // Must precede programTimer, which overwrites the vector. A second start without playerStop
  // would save the player's own handler as the previous one.
  s.savedTimerVector = pc::FarPtr{m.peek16(kTimerVectorAddress), m.peek16(kTimerVectorAddress + 2)};
  for (int k = 0; k < s.song.channelCount; ++k) {
    // Voices run opposite to channels: with four channels, channel 0 takes voice 4 and channel 3
    // voice 1.
    s.card.gusSelectVoice(s.voiceOfChannel(k));
    s.card.gusSetPan(s.song.panTable[k]);
  }
  s.ticksSinceStart = 0;
  // Interrupts can arrive from here on, so the channel records and tick count are set up before
  // it.
  s.programTimer(s.timerHandler, kTimerDivisor50Hz);
  s.card.gusEnableOutput();
}

void GusPlayer::playerStop() {
  GusPlayerState& s = *state_;
  // The vector goes back first, so no player tick touches the card during the reset. It is valid
  // only after playerStart has saved it.
  s.programTimer(s.savedTimerVector, 0);
  s.card.gusReset();
}

void GusPlayer::playerFree() { state_->releasePatternStorage(); }

}  // namespace tarv
