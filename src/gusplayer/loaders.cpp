// The MOD and MTM loaders: the song model from the file, the patterns or tracks into a DOS
// block, the samples through a 64 KB transfer block into card memory.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "gusplayer/dosio.h"
#include "gusplayer/formats.h"
#include "gusplayer/playerstate.h"

namespace tarv {

namespace {

struct ModSignature {
  char text[5];
  uint16_t channels;
};
constexpr std::array<ModSignature, 7> kModSignatures = {{
    {"M.K.", 4},
    {"FLT4", 4},
    {"6CHN", 6},
    {"8CHN", 8},
    {"OCTA", 8},
    {"FLT8", 8},
    {"16CH", 16},
}};

// MOD: the header, and in it 31 sample headers of 30 bytes (big-endian words).
constexpr uint32_t kModSampleHeaders = 20;
constexpr uint32_t kModSampleHeaderSize = 30;
constexpr uint32_t kModSampleLength = 22;  // in words, as the loop fields
constexpr uint32_t kModFinetune = 24;
constexpr uint32_t kModVolume = 25;
constexpr uint32_t kModLoopStart = 26;
constexpr uint32_t kModLoopLength = 28;
constexpr uint32_t kModSongLength = 950;
constexpr uint32_t kModOrderList = 952;
constexpr uint32_t kModSignatureOffset = 1080;
// MTM: the header, then one record a sample (little-endian).
constexpr uint32_t kMtmHeaderSize = 66;
constexpr uint32_t kMtmTrackCount = 24;
constexpr uint32_t kMtmLastPattern = 26;
constexpr uint32_t kMtmLastOrder = 27;
constexpr uint32_t kMtmCommentLength = 28;
constexpr uint32_t kMtmSampleCount = 30;
constexpr uint32_t kMtmPanTable = 34;
constexpr uint32_t kMtmRecordSize = 37;
constexpr uint32_t kMtmSampleLength = 22;  // in bytes, as the loop fields
constexpr uint32_t kMtmLoopStart = 26;
constexpr uint32_t kMtmLoopEnd = 30;
constexpr uint32_t kMtmFinetune = 34;
constexpr uint32_t kMtmVolume = 35;
constexpr uint32_t kMtmAttributes = 36;  // bit 0: 16-bit data
constexpr uint32_t kTrackBytes = 192;
constexpr uint16_t kTransferParagraphs = uint16_t(kTransferBufferSize / 16);

// The empty instruments: striking one leaves the voice stopped.
constexpr Instrument kEmptyModInstrument{0, 0, 0, 0, 0, gf1::kVoiceHalt, 0x00};
constexpr Instrument kEmptyMtmInstrument{0, 0, 0, 0, 0, gf1::kVoiceHalt, gf1::kVoiceHalt};

uint16_t bigEndian16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t littleEndian16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t littleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A sample as the file gives it, in bytes, and what of it the card gets.
struct SampleSpan {
  uint32_t fileBytes = 0;      // bytes of the file the sample takes
  uint32_t cardBytes = 0;      // bytes uploaded, from the sample's start on
  bool keepHighBytes = false;  // 16-bit data: only each pair's high byte goes to the card
};

// Places one sample at the card cursor. Loop points past the sample's end are pulled back
// to its end; a loop that is then empty plays the sample once. A sample that does not fit
// into the card's memory stays silent and takes none of it.
Instrument placeSample(const Instrument& empty, uint32_t& cursor, uint32_t cardLimit,
                       uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped,
                       SampleSpan& span) {
  Instrument r = empty;
  if (length == 0) return r;
  loopEnd = std::min(loopEnd, length);
  if (looped && loopStart >= loopEnd) looped = false;
  const uint32_t used = looped ? loopEnd : length;
  if (used > cardLimit || cursor > cardLimit - used) return r;
  r.startAddress = cursor;
  if (looped) {
    r.loopStartAddress = cursor + loopStart;
    r.endAddress = cursor + loopEnd;
    r.startControl = gf1::kVoiceLoop;
    r.stopControl = gf1::kVoiceLoop | gf1::kVoiceHalt;
  } else {
    r.loopStartAddress = cursor;
    r.endAddress = cursor + length;
    r.startControl = 0x00;
    r.stopControl = gf1::kVoiceHalt;
  }
  cursor = r.endAddress;
  span.cardBytes = used;
  return r;
}

}  // namespace

// Moves the file position on by `bytes`, which may exceed what one DOS seek takes.
static void skipForward(pc::Cpu& m, uint16_t handle, uint32_t bytes) {
  while (bytes > 0) {
    const uint32_t step = std::min<uint32_t>(bytes, 0x40000000);
    dosSeek(m, handle, int32_t(step), 1);
    bytes -= step;
  }
}

// Moves every sample's bytes from the file to the card, through one 64 KB block. Samples
// not on the card are skipped in the file. Bytes the file does not have (it ended early)
// arrive as silence.
static bool transferSamples(GusPlayerState& s, uint16_t handle,
                            const std::vector<SampleSpan>& spans, bool toSigned) {
  const auto buffer = dosAllocate(s.machine, kTransferParagraphs);
  if (!buffer) return false;
  const uint32_t bufferAt = pc::linearAddress(*buffer, 0);
  std::vector<uint8_t> transfer(kTransferBufferSize);
  uint8_t* const bytes = transfer.data();
  const uint8_t silence = toSigned ? 0x80 : 0x00;
  for (size_t i = 0; i < spans.size(); ++i) {
    const SampleSpan& span = spans[i];
    if (span.fileBytes == 0) continue;
    if (span.cardBytes == 0) {
      skipForward(s.machine, handle, span.fileBytes);
      continue;
    }
    const uint32_t step = span.keepHighBytes ? 2 : 1;
    uint32_t address = i < s.song.instruments.size() ? s.song.instruments[i].startAddress : 0;
    uint32_t fileLeft = span.fileBytes;
    uint32_t cardLeft = span.cardBytes;
    while (cardLeft > 0) {
      const uint32_t chunk = std::min(fileLeft, kTransferBufferSize);
      if (chunk == 0) break;
      const int64_t got = dosReadLong(s.machine, handle, *buffer, chunk);
      s.machine.peekBlock(bufferAt, std::span(bytes, chunk));
      std::memset(bytes + std::max<int64_t>(got, 0), silence, chunk - std::max<int64_t>(got, 0));
      fileLeft -= chunk;
      uint32_t samples = chunk / step;
      if (step == 2) {
        for (uint32_t j = 0; j < samples; ++j) bytes[j] = bytes[2 * j + 1];
      }
      samples = std::min(samples, cardLeft);
      if (samples > 0) {
        s.card.gusUploadSample(address, std::span<const uint8_t>(bytes, samples), uint16_t(samples),
                               toSigned);
        address += samples;
        cardLeft -= samples;
      }
    }
    // What lies beyond the part on the card (a looped sample's tail) is passed over.
    skipForward(s.machine, handle, fileLeft);
  }
  dosFree(s.machine, *buffer);
  return true;
}

static uint32_t cardLimitOf(const GusCard& card) {
  return card.memoryKb != 0 ? uint32_t(card.memoryKb) * 1024 : 0x100000;
}

// The note of a 12-bit MOD period: the first table entry at or below it.
uint8_t findNote(uint16_t period) {
  if (period == 0) return 0;
  for (size_t n = 1; n < periodTable.size(); ++n) {
    if (periodTable[n] <= period) return uint8_t(n);
  }
  return 0;
}

// Reads the MOD patterns (4-byte cells) into a DOS block and converts them in place to the
// player's 3-byte cells, shrinking the block.
static bool loadModPatterns(GusPlayerState& s, uint16_t handle, uint32_t patterns) {
  LoadedSong& song = s.song;
  const uint32_t cells = patterns * 64 * song.channelCount;
  const uint32_t paragraphs = cells * 4 / 16;
  if (paragraphs > 0xFFFF) return s.fail("the patterns do not fit into DOS memory");
  const auto block = dosAllocate(s.machine, uint16_t(paragraphs));
  if (!block) return s.fail("the patterns do not fit into DOS memory");
  song.patternStorage = *block;
  const int64_t got = dosReadLong(s.machine, handle, *block, cells * 4);
  if (got != int64_t(cells) * 4) {
    s.releasePatternStorage();
    return s.fail(got < 0 ? "DOS could not read the patterns"
                          : "the file ends inside the patterns");
  }
  std::vector<uint8_t> storage(cells * 4);
  s.machine.peekBlock(pc::linearAddress(*block, 0), storage);
  for (uint32_t i = 0; i < cells; ++i) {
    const uint8_t* in = storage.data() + 4 * i;
    const uint16_t period = uint16_t(((in[0] & 0x0F) << 8) | in[1]);
    uint8_t instrument = uint8_t((in[0] & 0xF0) | (in[2] >> 4));
    if (instrument > kInstrumentCount) instrument = 0;  // no such sample: the note alone
    const NoteCell cell{findNote(period), instrument, uint8_t(in[2] & 0x0F), in[3]};
    cell.toBytes(storage.data() + 3 * i);
  }
  s.machine.pokeBlock(pc::linearAddress(*block, 0), std::span(storage).first(cells * 3));
  dosResize(s.machine, *block, uint16_t(cells * 3 / 16));
  song.patternStorageBytes = cells * 3;
  return false;
}

// The song plays from its first order position, at speed 6, once the loader is done.
static void startSong(LoadedSong& song, std::span<const uint8_t, kOrderEntries> orders,
                      uint16_t length) {
  std::copy(orders.begin(), orders.end(), song.orderList.begin());
  song.songLength = std::min<uint16_t>(length, kOrderEntries);
  song.orderPosition = 0xFFFF;
  song.rowOffset = song.patternSize;
  song.currentPattern = 0;
  song.tickCounter = 1;
  song.speed = 6;
}

bool GusPlayerState::loadMod(uint16_t handle) {
  std::array<uint8_t, kHeaderBufferSize> header;
  machine.peekBlock(dataLinear(kHeaderBufferOffset), header);

  // Signature and layout.
  const auto signature = std::find_if(kModSignatures.begin(), kModSignatures.end(), [&](auto& row) {
    return std::memcmp(&header[kModSignatureOffset], row.text, 4) == 0;
  });
  if (signature == kModSignatures.end()) {
    // A header that says what else the file is names it.
    if (const char* format = unplayableFormat(header)) return fail(format);
    return fail("no MOD signature the player knows (M.K., FLT4, 6CHN, 8CHN, OCTA, FLT8, 16CH)");
  }
  song.channelCount = signature->channels;
  song.rowStride = uint16_t(3 * song.channelCount);
  song.patternSize = uint16_t(64 * song.rowStride);

  // The pattern count from the played part of the order list and the entry after it; a
  // song length past the list's 128 entries is taken as 128.
  const uint8_t lengthByte = header[kModSongLength];
  const auto orders = std::span(header).subspan<kModOrderList, kOrderEntries>();
  const int lastScanned = std::min<int>(lengthByte, kOrderEntries - 1);
  const uint8_t highest = *std::max_element(orders.begin(), orders.begin() + lastScanned + 1);
  if (loadModPatterns(*this, handle, uint32_t(highest) + 1)) return true;

  // Instruments, back to back in card memory from address 0.
  std::vector<SampleSpan> spans(kInstrumentCount);
  uint32_t cursor = 0;
  const uint32_t cardLimit = cardLimitOf(card);
  for (int i = 0; i < kInstrumentCount; ++i) {
    const uint8_t* h = &header[kModSampleHeaders + kModSampleHeaderSize * i];
    const uint32_t length = uint32_t(bigEndian16(h + kModSampleLength)) * 2;
    const uint32_t loopStart = uint32_t(bigEndian16(h + kModLoopStart)) * 2;
    const uint32_t loopLength = uint32_t(bigEndian16(h + kModLoopLength)) * 2;
    spans[i].fileBytes = length;
    const bool looped = loopStart != 0 || loopLength > 2;
    Instrument r = placeSample(kEmptyModInstrument, cursor, cardLimit, length, loopStart,
                               loopStart + loopLength, looped, spans[i]);
    if (length != 0) {
      r.finetune = int8_t(int8_t(h[kModFinetune] << 4) >> 4);
      r.defaultVolume = std::min<uint8_t>(h[kModVolume], 64);
    }
    song.instruments[i] = r;
  }
  if (!transferSamples(*this, handle, spans, false)) {
    releasePatternStorage();
    return fail("no DOS memory for the sample transfer buffer");
  }
  startSong(song, orders, lengthByte);
  return false;
}

// Reads the MTM instrument records and places their samples; those past the 31 the song
// holds are read and left out.
static bool loadMtmInstruments(GusPlayerState& s, uint16_t handle, uint8_t sampleCount,
                               std::array<Instrument, kInstrumentCount>& instruments,
                               std::vector<SampleSpan>& spans) {
  spans.assign(sampleCount, SampleSpan{});
  instruments.fill(kEmptyMtmInstrument);
  uint32_t cursor = 0;
  const uint32_t cardLimit = cardLimitOf(s.card);
  const uint16_t recordOffset = uint16_t(kHeaderBufferOffset + kMtmHeaderSize);
  std::array<uint8_t, kMtmRecordSize> record;
  for (int i = 0; i < sampleCount; ++i) {
    if (dosRead(s.machine, handle, kPlayerDataSegment, recordOffset, kMtmRecordSize) !=
        kMtmRecordSize) {
      return s.fail("the file ends inside the instrument records");
    }
    s.machine.peekBlock(pc::linearAddress(kPlayerDataSegment, recordOffset), record);
    uint32_t length = littleEndian32(&record[kMtmSampleLength]);
    uint32_t loopStart = littleEndian32(&record[kMtmLoopStart]);
    uint32_t loopEnd = littleEndian32(&record[kMtmLoopEnd]);
    spans[i].fileBytes = length;
    // 16-bit data plays as 8-bit from the high byte of each sample.
    if (record[kMtmAttributes] & 1) {
      spans[i].keepHighBytes = true;
      length /= 2;
      loopStart /= 2;
      loopEnd /= 2;
    }
    if (i >= kInstrumentCount) continue;
    const bool looped = loopStart != 0 || loopEnd > 2;
    Instrument r = placeSample(kEmptyMtmInstrument, cursor, cardLimit, length, loopStart, loopEnd,
                               looped, spans[i]);
    if (length != 0) {
      r.finetune = int8_t(record[kMtmFinetune]);
      r.defaultVolume = std::min<uint8_t>(record[kMtmVolume], 64);
    }
    instruments[i] = r;
  }
  return false;
}

bool GusPlayerState::loadMtm(uint16_t handle) {
  // Reads into the player's data segment, then takes the bytes to `into`.
  auto readInto = [&](uint16_t offset, std::span<uint8_t> into) {
    const uint16_t count = uint16_t(into.size());
    if (dosRead(machine, handle, kPlayerDataSegment, offset, count) != count) return false;
    machine.peekBlock(dataLinear(offset), into);
    return true;
  };
  std::array<uint8_t, kMtmHeaderSize> header;
  if (!dosSeek(machine, handle, 0, 0)) return fail("DOS could not seek in the file");
  if (!readInto(kHeaderBufferOffset, header)) return fail("the file ends inside the MTM header");
  const uint16_t trackCount = littleEndian16(&header[kMtmTrackCount]);
  const uint32_t sequencePatterns = uint32_t(header[kMtmLastPattern]) + 1;
  const uint16_t commentLength = littleEndian16(&header[kMtmCommentLength]);

  std::array<Instrument, kInstrumentCount> instruments;
  std::vector<SampleSpan> spans;
  if (loadMtmInstruments(*this, handle, header[kMtmSampleCount], instruments, spans)) return true;
  std::array<uint8_t, kOrderEntries> orders;
  if (!readInto(kSequenceBufferOffset, orders)) return fail("the file ends inside the order list");

  // Tracks, stored as they are.
  const uint32_t trackBytes = uint32_t(trackCount) * kTrackBytes;
  const uint32_t paragraphs = std::max<uint32_t>(1, trackBytes / 16);
  if (paragraphs > 0xFFFF) return fail("the tracks do not fit into DOS memory");
  const auto block = dosAllocate(machine, uint16_t(paragraphs));
  if (!block) return fail("the tracks do not fit into DOS memory");
  song.patternStorage = *block;
  if (dosReadLong(machine, handle, *block, trackBytes) != int64_t(trackBytes)) {
    releasePatternStorage();
    return fail("the file ends inside the tracks");
  }
  song.patternStorageBytes = trackBytes;
  song.storedTracks = trackCount;

  // The sequence: 32 track numbers a pattern for the 64 patterns the table holds; the
  // file's patterns past those are skipped.
  const uint32_t keptPatterns = std::min<uint32_t>(sequencePatterns, kMtmPatterns);
  std::vector<uint8_t> sequence(keptPatterns * 64);
  if (!readInto(kSequenceBufferOffset, sequence) ||
      !dosSeek(machine, handle, int32_t((sequencePatterns - keptPatterns) * 64), 1) ||
      !dosSeek(machine, handle, commentLength, 1)) {
    releasePatternStorage();
    return fail("the file ends inside the pattern sequence");
  }
  song.trackSequence.fill(0);
  for (uint32_t i = 0; i < keptPatterns * kMaxChannels; ++i) {
    song.trackSequence[i] = littleEndian16(&sequence[2 * i]);
  }

  song.instruments = instruments;
  if (!transferSamples(*this, handle, spans, true)) {
    releasePatternStorage();
    return fail("no DOS memory for the sample transfer buffer");
  }
  for (int k = 0; k < kMaxChannels; ++k) {
    song.panTable[k] = std::min<uint8_t>(header[kMtmPanTable + k], 15);
  }
  song.patternSize = kTrackBytes;
  song.rowStride = 3;
  song.channelCount = kMaxChannels;
  startSong(song, orders, uint16_t(header[kMtmLastOrder] + 1));
  return false;
}

}  // namespace tarv
