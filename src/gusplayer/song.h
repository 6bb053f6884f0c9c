// The song as the player holds it: the module's samples as placed in card memory, its
// pattern cells, the song's position, and the per-channel playback records.
#pragma once

#include <array>
#include <cstdint>

namespace tarv {

// One sample as the loaders placed it in card memory, with the voice-control bytes that start
// and stop it.
struct Instrument {
  uint32_t startAddress = 0;      // card address of the sample's first byte
  uint32_t loopStartAddress = 0;  // where a loop begins; startAddress when it does not loop
  uint32_t endAddress = 0;        // where playback ends or jumps back to loopStartAddress
  int8_t finetune = 0;            // kept from the file, never applied
  uint8_t defaultVolume = 0;      // 0 to 64
  uint8_t startControl = 0;       // written last: 00h once, 08h looped, 03h empty (silent)
  uint8_t stopControl = 0;        // written first: startControl with 03h set (00h: empty MOD)
};

// ---- The song model of the player: what the loaders build and the sequencer plays.

// One channel on one row, as 3 bytes read as a 24-bit big-endian number: note in bits 23-18
// (an index into periodTable in a MOD, into mtmPeriodTable in an MTM; 0 = none), instrument
// in bits 17-12 (1 to 31, 0 = none; an MTM may name up to 63), effect in bits 11-8 and its
// parameter in bits 7-0.
struct NoteCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t effect = 0;
  uint8_t param = 0;

  static NoteCell fromBytes(const uint8_t* b) {
    return NoteCell{uint8_t(b[0] >> 2), uint8_t(((b[0] & 3) << 4) | (b[1] >> 4)),
                    uint8_t(b[1] & 0x0F), b[2]};
  }
  void toBytes(uint8_t* b) const {
    b[0] = uint8_t((note << 2) | ((instrument >> 4) & 3));
    b[1] = uint8_t(((instrument & 0x0F) << 4) | (effect & 0x0F));
    b[2] = param;
  }
};

// The periods of the notes: 0 none, 1 to 5 FFFFh (played as 0FFFh), 6 to 41 the three
// octaves from 856 down to 113, 42 to 63 none.
inline constexpr std::array<uint16_t, 64> periodTable = {
    0,   0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508,
    480, 453,    428,    404,    381,    360,    339, 320, 302, 285, 269, 254, 240, 226, 214, 202,
    190, 180,    170,    160,    151,    143,    135, 127, 120, 113, 0,   0,   0,   0,   0,   0,
    0,   0,      0,      0,      0,      0,      0,   0,   0,   0,   0,   0,   0,   0,   0,   0};

// The periods of MTM note bytes, in the format's own numbering: byte b is the MOD note
// b - 6 of periodTable, so byte 12 is 856, 24 is 428 and 47 is 113. MTM reaches further than
// the table's three octaves; its other bytes play their real pitch, an octave computed from
// the table: bytes 1 to 11 twice the period of the note an octave up (1616 to 906), bytes 48
// to 59 half the period of the note an octave down (107 to 57), bytes 60 to 63 a quarter of
// the period two octaves down (54 to 45). Byte 0 is no note.
inline constexpr std::array<uint16_t, 64> mtmPeriodTable = [] {
  std::array<uint16_t, 64> t{};
  for (int b = 1; b < 64; ++b) {
    if (b < 12) {
      t[b] = uint16_t(2 * periodTable[b + 6]);
    } else if (b < 48) {
      t[b] = periodTable[b - 6];
    } else if (b < 60) {
      t[b] = uint16_t((periodTable[b - 18] + 1) / 2);
    } else {
      t[b] = uint16_t((periodTable[b - 30] + 2) / 4);
    }
  }
  return t;
}();

inline constexpr int kInstrumentCount = 31;
inline constexpr int kMaxChannels = 32;
inline constexpr int kMtmPatterns = 64;
inline constexpr int kOrderEntries = 128;

// The one song in memory.
struct LoadedSong {
  uint8_t songFormat = 0;  // 0 = MOD, 1 = MTM
  uint16_t channelCount = 4;
  uint16_t rowOffset = 0;
  uint16_t rowStride = 12;
  uint16_t patternSize = 768;
  uint16_t orderPosition = 0xFFFF;
  uint16_t songLength = 0;
  std::array<uint8_t, kOrderEntries> orderList{};
  std::array<uint16_t, kMtmPatterns * kMaxChannels> trackSequence{};  // MTM only
  uint16_t patternStorage = 0;  // segment of the DOS block with the cells; 0 = none
  uint32_t patternStorageBytes = 0;
  uint16_t storedTracks = 0;    // MTM: tracks in patternStorage
  uint32_t currentPattern = 0;  // MOD: byte offset of the current pattern in patternStorage
  std::array<Instrument, kInstrumentCount> instruments{};
  uint16_t tickCounter = 1;
  uint16_t speed = 6;
  std::array<uint8_t, kMaxChannels> panTable = {0,  15, 15, 0,  0,  15, 15, 0,  0,  15, 15,
                                                0,  0,  15, 15, 0,  0,  15, 15, 0,  0,  15,
                                                15, 0,  0,  15, 15, 0,  0,  15, 15, 0};
};

// The per-tick routine a channel runs.
enum class TickRoutine : uint8_t {
  None,
  Arpeggio,
  PortaUp,
  PortaDown,
  TonePorta,
  VolumeSlide,
  TonePortaVolumeSlide,
};

// The playback record of one channel.
struct ChannelState {
  uint16_t period = 0;
  uint16_t previousPeriod = 0;
  uint8_t currentInstrument = 0xFF;  // index into instruments; FFh = none yet
  uint8_t volume = 0;
  uint8_t effectParam = 0;
  uint8_t portaSpeed = 0;
  uint16_t slidePeriod = 0;  // the period sounding during a tone portamento; 0 = none
  TickRoutine tickRoutine = TickRoutine::None;
  uint8_t effectSet = 0;
  uint16_t loopRowOffset = 0;
  uint8_t loopCounter = 0;
  uint8_t loopOrderPosition = 0;
  uint8_t volumeSlideParam = 0;
  uint8_t arpeggioStep = 0;
};

inline constexpr uint16_t defaultPeriod = 428;

}  // namespace tarv
