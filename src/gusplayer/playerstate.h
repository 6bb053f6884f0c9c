// The player's records and its internal operations: the card, the one loaded song, the
// channel records, the timer chain, and the loaders, the row sequencer and the effects that
// work on them. Only the player's own sources and its tests include this header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "gusplayer/guscard.h"
#include "gusplayer/song.h"
#include "platform/cpu.h"

namespace tarv {

// Where the player's code and fixed data lie in the program's image, inside the block the
// shell keeps for itself (the first 4B00h paragraphs from the program's prefix on).
inline constexpr uint16_t kPlayerCodeSegment = 0x5080;
inline constexpr uint16_t kPlayerDataSegment = 0x5100;
inline constexpr uint16_t kBannerOffset = 0x0000;
inline constexpr uint16_t kHeaderBufferOffset = 0x0040;
inline constexpr uint16_t kHeaderBufferSize = 1084;
inline constexpr uint16_t kSequenceBufferOffset = 0x0480;
inline constexpr uint16_t kSequenceBufferSize = 64 * 32 * 2;

inline constexpr uint16_t kTimerDivisor50Hz = 23863;
inline constexpr uint32_t kTimerClock = 1193180;
inline constexpr uint32_t kTransferBufferSize = 65536;

// One row advance as the trace and the tests see it (an observer that wants the row's time
// reads its own clock: the player has none).
struct RowEvent {
  uint64_t tick;           // timer ticks since playerStart, counted from 1
  uint16_t orderPosition;  // the position played
  uint8_t pattern;         // the pattern it names
  uint16_t row;            // the row within the pattern, 0 to 63
};

// The note of a 12-bit MOD period: the first periodTable entry at or below it; 0 for 0.
uint8_t findNote(uint16_t period);

class GusPlayerState {
 public:
  explicit GusPlayerState(pc::Cpu& machine);

  pc::Cpu& machine;
  GusCard card;
  LoadedSong song;
  std::array<ChannelState, 32> channels{};

  // Timer chain.
  uint16_t chainRate = kTimerDivisor50Hz;
  uint16_t chainAccumulator = 0;
  pc::FarPtr savedTimerVector{};
  pc::FarPtr timerHandler{};  // where playerTimerTick is installed
  uint64_t ticksSinceStart = 0;
  uint64_t chainedTicks = 0;

  // Why the last playerLoad failed, for tools; null after a successful load.
  const char* loadFailure = nullptr;
  bool fail(const char* why) {
    loadFailure = why;
    return true;
  }

  // Called after each row advance (for the trace and tests); may be empty.
  std::function<void(const RowEvent&)> onRow;

  // ---- Life cycle and timer.
  void printBanner();
  void playerTimerTick(pc::Regs& regs);
  void setTempo(uint8_t tempo);
  // With interrupts held off, points the timer vector at `handler` when one is given and
  // gives the timer its divisor (0 for the PC's standard 65536).
  void programTimer(std::optional<pc::FarPtr> handler, uint16_t divisor);

  // ---- Loaders. Each returns true on failure.
  bool loadMod(uint16_t handle);
  bool loadMtm(uint16_t handle);
  void releasePatternStorage();

  // ---- Row sequencer.
  void runTickEffects();
  void advanceRowMod();
  void advanceRowMtm();
  void triggerNote(int channel, NoteCell cell);
  void restartVoice(const Instrument& instrument, uint8_t volume);
  uint8_t voiceOfChannel(int channel) const { return uint8_t(song.channelCount - channel); }
  // The pattern at an order position; a position past the song plays position 0's.
  uint8_t patternAtPosition(uint16_t position) const;
  void setCurrentPattern();

  // ---- Effects.
  void runRowEffect(ChannelState& ch, uint8_t effect, uint8_t param, const Instrument* record);
  void runTickRoutine(ChannelState& ch);
  void writePitch(uint16_t period);
  void writeVolume(uint8_t volume);

  // Tick routines; each returns true when it has ended itself at a limit.
  bool tickArpeggio(ChannelState& ch);
  bool tickPortaUp(ChannelState& ch);
  bool tickPortaDown(ChannelState& ch);
  bool tickTonePorta(ChannelState& ch);
  bool tickVolumeSlide(ChannelState& ch);
  bool tickTonePortaVolumeSlide(ChannelState& ch);

  // Row routines.
  void rowArpeggio(ChannelState& ch, uint8_t param);
  void rowPortaUp(ChannelState& ch, uint8_t param);
  void rowPortaDown(ChannelState& ch, uint8_t param);
  void rowTonePorta(ChannelState& ch, uint8_t param);
  void rowTonePortaVolumeSlide(ChannelState& ch, uint8_t param);
  void rowSampleOffset(ChannelState& ch, uint8_t param, const Instrument* record);
  void rowVolumeSlide(ChannelState& ch, uint8_t param);
  void rowPositionJump(uint8_t param);
  void rowSetVolume(ChannelState& ch, uint8_t param);
  void rowPatternBreak(uint8_t param);
  void rowExtended(ChannelState& ch, uint8_t param);
  void rowSpeed(uint8_t param);
  void rowPatternLoop(ChannelState& ch, uint8_t y);

 private:
  uint32_t dataLinear(uint16_t offset) const {
    return pc::linearAddress(kPlayerDataSegment, offset);
  }
  friend class GusPlayer;
};

}  // namespace tarv
