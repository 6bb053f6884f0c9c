// The row sequencer: the next row of the song, and each of its cells turned into voice
// writes on the card.
#include <algorithm>

#include "gusplayer/playerstate.h"

namespace tarv {

namespace {
constexpr uint8_t kTonePortamento = 3;
constexpr uint8_t kTonePortaVolumeSlide = 5;
constexpr uint8_t kNoInstrument = 0xFF;
// What a strike of a sample the player does not hold restarts: a voice that stays stopped.
constexpr Instrument kNoSample{0, 0, 0, 0, 0, gf1::kVoiceHalt, gf1::kVoiceHalt};
}  // namespace

uint8_t GusPlayerState::patternAtPosition(uint16_t position) const {
  return song.orderList[position < song.songLength ? position : 0];
}

void GusPlayerState::setCurrentPattern() {
  song.currentPattern = uint32_t(patternAtPosition(song.orderPosition)) * song.patternSize;
}

void GusPlayerState::runTickEffects() {
  for (int k = 0; k < song.channelCount; ++k) {
    card.gusSelectVoice(voiceOfChannel(k));
    runTickRoutine(channels[k]);
  }
}

void GusPlayerState::advanceRowMod() {
  song.rowOffset = uint16_t(song.rowOffset + song.rowStride);
  if (song.rowOffset >= song.patternSize) {
    song.rowOffset = 0;
    ++song.orderPosition;
    if (song.orderPosition >= song.songLength) song.orderPosition = 0;
    setCurrentPattern();
  }
  // The row is taken once: what this row's effects do to the position acts from the next.
  const uint32_t start = song.currentPattern + song.rowOffset;
  if (onRow) {
    onRow(RowEvent{ticksSinceStart, song.orderPosition, patternAtPosition(song.orderPosition),
                   uint16_t(song.rowOffset / song.rowStride)});
  }
  if (song.patternStorage == 0 || start + song.rowStride > song.patternStorageBytes) return;
  std::array<uint8_t, 3 * kMaxChannels> row;
  const uint32_t at = pc::linearAddress(song.patternStorage, 0) + start;
  machine.peekBlock(at, std::span(row).first(song.rowStride));
  for (int k = 0; k < song.channelCount; ++k) {
    card.gusSelectVoice(voiceOfChannel(k));
    triggerNote(k, NoteCell::fromBytes(&row[3 * k]));
  }
}

void GusPlayerState::advanceRowMtm() {
  song.rowOffset = uint16_t(song.rowOffset + song.rowStride);
  if (song.rowOffset >= song.patternSize) {
    song.rowOffset = 0;
    ++song.orderPosition;
    if (song.orderPosition >= song.songLength) song.orderPosition = 0;
  }
  const uint8_t pattern = patternAtPosition(song.orderPosition);
  const uint16_t rowOffset = song.rowOffset;
  if (onRow) {
    onRow(RowEvent{ticksSinceStart, song.orderPosition, pattern, uint16_t(rowOffset / 3)});
  }
  // Patterns past the 64 the sequence holds have no tracks.
  if (pattern >= kMtmPatterns) return;
  const uint32_t storage = pc::linearAddress(song.patternStorage, 0);
  for (int k = 0; k < kMaxChannels; ++k) {
    const uint16_t track = song.trackSequence[pattern * kMaxChannels + k];
    if (track == 0) break;
    card.gusSelectVoice(voiceOfChannel(k));
    // A track the file did not store plays as an empty one.
    NoteCell cell;
    if (song.patternStorage != 0 && track <= song.storedTracks) {
      std::array<uint8_t, 3> bytes;
      machine.peekBlock(storage + (track - 1u) * 192u + rowOffset, bytes);
      cell = NoteCell::fromBytes(bytes.data());
    }
    triggerNote(k, cell);
  }
}

void GusPlayerState::restartVoice(const Instrument& r, uint8_t volume) {
  card.gusStartSample(r, std::min<uint8_t>(volume, 64));
}

void GusPlayerState::triggerNote(int channel, NoteCell cell) {
  ChannelState& ch = channels[channel];
  if (ch.effectSet) ch.tickRoutine = TickRoutine::None;
  const uint8_t note = cell.note & 0x3F;
  const uint16_t period =
      song.songFormat == 1 ? mtmPeriodTable[note] : uint16_t(periodTable[note] & 0x0FFF);
  const Instrument* record = nullptr;
  if (cell.instrument != 0) {
    // An MTM cell may name a sample past the 31 the player holds: a strike of no sample,
    // which stops the voice, and the channel has no instrument until the next strike.
    const bool held = cell.instrument <= kInstrumentCount;
    const uint8_t index = held ? uint8_t(cell.instrument - 1) : kNoInstrument;
    record = held ? &song.instruments[index] : &kNoSample;
    if (index != ch.currentInstrument) {
      ch.currentInstrument = index;
      ch.slidePeriod = 0;
      ch.tickRoutine = TickRoutine::None;
      ch.effectParam = 0;
      ch.portaSpeed = 0;
      ch.effectSet = 0;
    }
    ch.volume = record->defaultVolume;
    restartVoice(*record, ch.volume);
  } else if (period != 0 && ch.currentInstrument < kInstrumentCount) {
    // A note alone restarts a one-shot sample; a looped one sounds on at the new pitch. On
    // a channel that has had no instrument yet there is nothing to restart.
    record = &song.instruments[ch.currentInstrument];
    if (!(record->stopControl & gf1::kVoiceLoop)) restartVoice(*record, ch.volume);
  }

  if (period == 0) {
    if (ch.period == 0) ch.period = defaultPeriod;
    if (cell.effect != 0 || cell.param != 0) {
      runRowEffect(ch, cell.effect, cell.param, record);
    }
    return;
  }
  ch.previousPeriod = ch.period;
  ch.period = period;
  // A note without tone portamento ends any slide: it sounds at its own pitch at once.
  if (cell.effect != kTonePortamento && cell.effect != kTonePortaVolumeSlide) {
    ch.slidePeriod = 0;
  }
  runRowEffect(ch, cell.effect, cell.param, record);
  if (ch.slidePeriod == 0) writePitch(ch.period);
}

}  // namespace tarv
