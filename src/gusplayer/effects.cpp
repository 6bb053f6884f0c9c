// The effects: the row routines of the two dispatch tables and the per-tick routines.
#include <algorithm>

#include "gusplayer/playerstate.h"

namespace tarv {

namespace {

// Pitch is kept as a period, so the higher a note sounds, the smaller its number: kHighestPitch is
// the lower bound of the range and kLowestPitch the upper.
constexpr int kHighestPitch = 113;
constexpr int kLowestPitch = 856;
constexpr int kMaxVolume = 64;

using RowRoutine = void (*)(GusPlayerState&, ChannelState&, uint8_t param, const Instrument*);
using ExtendedRoutine = void (*)(GusPlayerState&, ChannelState&, uint8_t y);

// Fills the table slots without a row action, so the dispatchers can call any entry without
// testing for null.
void rowNothing(GusPlayerState&, ChannelState&, uint8_t, const Instrument*) {}
void extendedNothing(GusPlayerState&, ChannelState&, uint8_t) {}

// The position in the table is the effect number, 0 to 15, so an entry may be replaced but not
// removed. Numbers 4, 6, 7 and 8 do nothing.
constexpr std::array<RowRoutine, 16> effectTable = {
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) { s.rowArpeggio(ch, p); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) { s.rowPortaUp(ch, p); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) {
      s.rowPortaDown(ch, p);
    },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) {
      s.rowTonePorta(ch, p);
    },
    rowNothing,
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) {
      s.rowTonePortaVolumeSlide(ch, p);
    },
    rowNothing,
    rowNothing,
    rowNothing,
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument* r) {
      s.rowSampleOffset(ch, p, r);
    },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) {
      s.rowVolumeSlide(ch, p);
    },
    [](GusPlayerState& s, ChannelState&, uint8_t p, const Instrument*) { s.rowPositionJump(p); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) {
      s.rowSetVolume(ch, p);
    },
    [](GusPlayerState& s, ChannelState&, uint8_t p, const Instrument*) { s.rowPatternBreak(p); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t p, const Instrument*) { s.rowExtended(ch, p); },
    [](GusPlayerState& s, ChannelState&, uint8_t p, const Instrument*) { s.rowSpeed(p); },
};

// Each fine slide has the limit of its own direction only: E1 on a period below the lowest
// pitch (4095, or an MTM note under the table) moves it up by y like any other.
void fineSlideUp(GusPlayerState& s, ChannelState& ch, int y) {
  // Worked out as int: period 115 with y = 5 gives 110 and is held at 113, and a result below zero
  // is held too instead of wrapping.
  ch.period = uint16_t(std::max(ch.period - y, kHighestPitch));
  s.writePitch(ch.period);
}

void fineSlideDown(GusPlayerState& s, ChannelState& ch, int y) {
  ch.period = uint16_t(std::min(ch.period + y, kLowestPitch));
  s.writePitch(ch.period);
}

// The sign of delta gives the direction: 62 + 5 is held at 64, 3 - 5 at 0.
void fineVolume(GusPlayerState& s, ChannelState& ch, int delta) {
  ch.volume = uint8_t(std::clamp<int>(ch.volume + delta, 0, kMaxVolume));
  s.writeVolume(ch.volume);
}

constexpr std::array<ExtendedRoutine, 16> extendedEffectTable = {
    extendedNothing,
    [](GusPlayerState& s, ChannelState& ch, uint8_t y) { fineSlideUp(s, ch, y); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t y) { fineSlideDown(s, ch, y); },
    extendedNothing,
    extendedNothing,
    extendedNothing,
    [](GusPlayerState& s, ChannelState& ch, uint8_t y) { s.rowPatternLoop(ch, y); },
    extendedNothing,
    extendedNothing,
    extendedNothing,
    [](GusPlayerState& s, ChannelState& ch, uint8_t y) { fineVolume(s, ch, y); },
    [](GusPlayerState& s, ChannelState& ch, uint8_t y) { fineVolume(s, ch, -int(y)); },
    extendedNothing,
    extendedNothing,
    extendedNothing,
    extendedNothing,
};

void install(ChannelState& ch, TickRoutine routine) {
  ch.tickRoutine = routine;
  ch.effectSet = 1;
}

}  // namespace

void GusPlayerState::runRowEffect(ChannelState& ch, uint8_t effect, uint8_t param,
                                  const Instrument* record) {
  // The mask keeps the index inside the 16 entries whatever the cell held.
  effectTable[effect & 0x0F](*this, ch, param, record);
}

void GusPlayerState::writePitch(uint16_t period) {
  // Periods below 3 have no 16-bit frequency; none reaches here, and none may.
  if (period < 3) return;
  // 184320 / 3 = 61440 still fits the 16-bit register, while 184320 / 2 = 92160 would not.
  card.gusSetFrequency(GusCard::gusFrequencyFromPeriod(period));
}

void GusPlayerState::writeVolume(uint8_t volume) {
  // Volume 64 is the table's last entry, so the limit also guards the index.
  card.gusSetVolume(GusCard::gusVolumeTable[std::min<uint8_t>(volume, kMaxVolume)]);
}

// ---- Row routines

void GusPlayerState::rowArpeggio(ChannelState& ch, uint8_t param) {
  ch.effectParam = param;
  // Step 3 makes the first tick play the x nibble, then y, then the plain period.
  ch.arpeggioStep = 3;
  install(ch, TickRoutine::Arpeggio);
}

void GusPlayerState::rowPortaUp(ChannelState& ch, uint8_t param) {
  ch.effectParam = param;
  install(ch, TickRoutine::PortaUp);
}

void GusPlayerState::rowPortaDown(ChannelState& ch, uint8_t param) {
  ch.effectParam = param;
  install(ch, TickRoutine::PortaDown);
}

void GusPlayerState::rowTonePorta(ChannelState& ch, uint8_t param) {
  ch.effectSet = 1;
  if (ch.slidePeriod == 0) {
    // A slidePeriod of 0 means no slide position is held yet; otherwise the slide goes on from
    // where it stands, towards ch.period.
    ch.slidePeriod = ch.previousPeriod;
    // With no earlier pitch to slide from, the note starts at its own pitch.
    if (ch.slidePeriod < kHighestPitch) {
      ch.slidePeriod = ch.period;
      writePitch(ch.period);
    }
  }
  if (param != 0) ch.portaSpeed = param;
  // Reloaded even for parameter 0, because arpeggio and the plain slides use effectParam too and
  // may have overwritten it.
  ch.effectParam = ch.portaSpeed;
  ch.tickRoutine = TickRoutine::TonePorta;
}

void GusPlayerState::rowTonePortaVolumeSlide(ChannelState& ch, uint8_t param) {
  // The parameter is the volume slide's; the slide goes on at the speed last given.
  rowTonePorta(ch, 0);
  // Kept apart from effectParam, which holds the slide speed at the same time.
  ch.volumeSlideParam = param;
  // Must follow rowTonePorta, which installs the plain tone slide that this replaces.
  install(ch, TickRoutine::TonePortaVolumeSlide);
}

void GusPlayerState::rowSampleOffset(ChannelState&, uint8_t param, const Instrument* record) {
  // Without an instrument in the cell or on the channel there is no sample to offset.
  if (!record) return;
  // The offset goes into a copy, so the next plain strike of the instrument starts at its
  // beginning again.
  Instrument r = *record;
  // The parameter counts steps of 256 bytes: 10h starts 4096 bytes in.
  r.startAddress = record->startAddress + uint32_t(param) * 256;
  if (r.startAddress >= record->endAddress) {
    // Past the end: a looped sample goes on from its loop, a one-shot one is silent.
    if (!(record->startControl & gf1::kVoiceLoop)) {
      card.gusSetVoiceControl(uint8_t(record->stopControl | gf1::kVoiceHalt));
      return;
    }
    r.startAddress = record->loopStartAddress;
  }
  // This form leaves the volume register as it is.
  card.gusStartSample(r);
}

void GusPlayerState::rowVolumeSlide(ChannelState& ch, uint8_t param) {
  ch.volumeSlideParam = param;
  install(ch, TickRoutine::VolumeSlide);
}

void GusPlayerState::rowPositionJump(uint8_t param) {
  // One position short of the target, with the row offset at the pattern's end, so that moving on
  // to the next position lands on it. Parameter 0 gives 0xFFFF, the same state startSong uses to
  // begin at the first position.
  song.orderPosition = uint16_t(param - 1);
  song.rowOffset = song.patternSize;
}

void GusPlayerState::rowSetVolume(ChannelState& ch, uint8_t param) {
  ch.volume = std::min<uint8_t>(param, kMaxVolume);
  writeVolume(ch.volume);
}

void GusPlayerState::rowPatternBreak(uint8_t param) {
  if (param == 0) {
    song.rowOffset = song.patternSize;
    return;
  }
  // One row short of the target: with 4 channels a row is 12 bytes, so parameter 5 gives 48, the
  // offset of row 4.
  song.rowOffset = uint16_t((param - 1) * song.rowStride);
  ++song.orderPosition;
  if (song.orderPosition >= song.songLength) song.orderPosition = 0;
  // Comes after the wrap, so that the pattern is taken from the final order position.
  if (song.songFormat == 0) setCurrentPattern();
}

void GusPlayerState::rowExtended(ChannelState& ch, uint8_t param) {
  // The high nibble picks the routine and the low one is its argument: A3h calls entry 10 with y =
  // 3, raising the volume by 3.
  extendedEffectTable[param >> 4](*this, ch, uint8_t(param & 0x0F));
}

void GusPlayerState::rowSpeed(uint8_t param) {
  if (param == 0) return;
  // 1 to 31 set the speed, 32 to 255 the tempo.
  if (param < 32) {
    song.speed = param;
  } else {
    setTempo(param);
  }
}

void GusPlayerState::rowPatternLoop(ChannelState& ch, uint8_t y) {
  if (y == 0) {
    // loopCounter is 0 with no loop open, 0xFF once a start is marked, and otherwise the passes
    // left. The start is marked only from 0, so coming back over this row during a loop does not
    // disturb the count.
    if (ch.loopCounter == 0) {
      ch.loopRowOffset = song.rowOffset;
      ch.loopCounter = 0xFF;
      ch.loopOrderPosition = uint8_t(song.orderPosition);
    }
    return;
  }
  if (ch.loopCounter == 0xFF) ch.loopCounter = y;
  // With y = 3 the counter goes 3 to 2 and jumps, 2 to 1 and jumps, then reaches 0 and falls
  // through: three passes in all.
  --ch.loopCounter;
  if (ch.loopCounter == 0) return;
  song.orderPosition = ch.loopOrderPosition;
  if (song.songFormat == 0) setCurrentPattern();
  song.rowOffset = uint16_t(ch.loopRowOffset - song.rowStride);
  // A loop from the first row has no row before it, and the subtraction above has wrapped. The end
  // of the preceding order position stands in for it.
  if (ch.loopRowOffset == 0) {
    --song.orderPosition;
    song.rowOffset = song.patternSize;
  }
}

// ---- Per-tick routines

void GusPlayerState::runTickRoutine(ChannelState& ch) {
  // The routines' results are dropped here; a routine that ends has already changed tickRoutine
  // itself.
  switch (ch.tickRoutine) {
    case TickRoutine::None:
      break;
    case TickRoutine::Arpeggio:
      tickArpeggio(ch);
      break;
    case TickRoutine::PortaUp:
      tickPortaUp(ch);
      break;
    case TickRoutine::PortaDown:
      tickPortaDown(ch);
      break;
    case TickRoutine::TonePorta:
      tickTonePorta(ch);
      break;
    case TickRoutine::VolumeSlide:
      tickVolumeSlide(ch);
      break;
    case TickRoutine::TonePortaVolumeSlide:
      tickTonePortaVolumeSlide(ch);
      break;
  }
}

bool GusPlayerState::tickArpeggio(ChannelState& ch) {
  const uint16_t x = ch.effectParam >> 4;
  const uint16_t y = ch.effectParam & 0x0F;
  switch (ch.arpeggioStep) {
    case 3:
      writePitch(uint16_t(ch.period + x));
      break;
    case 2:
      writePitch(uint16_t(ch.period + y));
      break;
    default:
      writePitch(ch.period);
      break;
  }
  // Steps run 3, 2, 1 and back to 3. Only the card's pitch moves; ch.period stays the base note.
  if (ch.arpeggioStep <= 1) {
    ch.arpeggioStep = 3;
  } else {
    --ch.arpeggioStep;
  }
  return false;
}

bool GusPlayerState::tickPortaUp(ChannelState& ch) {
  int period = ch.period - ch.effectParam;
  // Landing exactly on 113 does not end the slide; the next tick that would pass it does. 120 - 10
  // = 110 is held at 113 and ends it.
  const bool ended = period < kHighestPitch;
  if (ended) {
    period = kHighestPitch;
    ch.tickRoutine = TickRoutine::None;
  }
  ch.period = uint16_t(period);
  writePitch(ch.period);
  return ended;
}

bool GusPlayerState::tickPortaDown(ChannelState& ch) {
  int period = ch.period + ch.effectParam;
  // Unlike the upward slide, reaching the limit exactly ends this one: 850 + 6 = 856.
  const bool ended = period >= kLowestPitch;
  if (ended) {
    period = kLowestPitch;
    ch.tickRoutine = TickRoutine::None;
  }
  ch.period = uint16_t(period);
  writePitch(ch.period);
  return ended;
}

bool GusPlayerState::tickTonePorta(ChannelState& ch) {
  // ch.period is the target and is not changed here; slidePeriod is the pitch being heard.
  const int target = ch.period;
  int position = ch.slidePeriod;
  bool arrived;
  if (position < target) {
    position += ch.effectParam;
    arrived = position >= target;
  } else {
    // Compared as signed 16-bit values: passing below 0 passes the target too.
    position = int16_t(uint16_t(position - ch.effectParam));
    arrived = position <= target;
  }
  if (arrived) {
    // Stops on the target instead of overshooting: from 200 towards 190 at speed 15 the step gives
    // 185, which becomes 190.
    position = target;
    ch.tickRoutine = TickRoutine::None;
  }
  writePitch(uint16_t(position));
  ch.slidePeriod = uint16_t(position);
  return arrived;
}

bool GusPlayerState::tickVolumeSlide(ChannelState& ch) {
  // Both nibbles count when both are set: 52h adds 5 and takes 2, so the volume rises by 3 a tick.
  int volume = ch.volume + (ch.volumeSlideParam >> 4) - (ch.volumeSlideParam & 0x0F);
  bool ended = false;
  if (volume < 0) {
    volume = 0;
    ended = true;
  } else if (volume > kMaxVolume) {
    volume = kMaxVolume;
    ended = true;
  }
  // Only a step past 0 or 64 ends the slide; landing exactly on either leaves it installed for one
  // more tick.
  if (ended) ch.tickRoutine = TickRoutine::None;
  ch.volume = uint8_t(volume);
  writeVolume(ch.volume);
  return ended;
}

bool GusPlayerState::tickTonePortaVolumeSlide(ChannelState& ch) {
  if (tickTonePorta(ch)) {
    // Set before the volume tick, which may end in the same tick and must then be able to leave
    // None behind.
    ch.tickRoutine = TickRoutine::VolumeSlide;
    return tickVolumeSlide(ch);
  }
  // The ended volume slide has set None; this puts the unfinished tone slide back, its speed still
  // in effectParam.
  if (tickVolumeSlide(ch)) ch.tickRoutine = TickRoutine::TonePorta;
  return false;
}

}  // namespace tarv
