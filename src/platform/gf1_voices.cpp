// The GF1's voices: each frame every running voice's sample, interpolated, scaled by its
// volume and pan, summed into the card's output (see gf1.h); the port and register side is
// gf1.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/gf1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARV_GF1_AVX2 1
#endif

namespace pc {

using namespace gf1;

namespace {

constexpr uint32_t kPositionMask = (1u << 29) - 1;  // 20 address bits, 9 fraction bits
constexpr uint32_t kAddressMask = Gf1Card::kAddressSpace - 1;

// The volume register as a small float: bits 15-12 exponent, 11-4 mantissa with an implied
// leading one, so FFFxh is just under full scale and each exponent step is 6 dB.
float amplitude(uint16_t volume) {
  const int v = volume >> kVolumeIgnoredBits;
  if (v == 0) return 0.0f;
  const int mantissa = v & ((1 << kVolumeMantissaBits) - 1);
  const int exponent = v >> kVolumeMantissaBits;
  return float(256 + mantissa) * float(1u << exponent) * (1.0f / 16777216.0f);
}

float panLeft(uint8_t pan) { return std::sqrt(float(15 - pan) / 15.0f); }
float panRight(uint8_t pan) { return std::sqrt(float(pan) / 15.0f); }

// A 16-bit voice's address is a word index inside a 256 KB bank.
uint32_t wordByteAddress(uint32_t a) { return (a & 0xC0000) | ((a & 0x1FFFF) << 1); }

// The sample at a position, interpolated toward the next one, in 1/512 of a sample step.
// Memory holds one byte past 1 MB that mirrors address 0, so the next byte needs no wrap.
template <bool kWide>
int32_t sampleAt(const uint8_t* dram, uint32_t position) {
  const uint32_t a = position >> 9;
  const int32_t fraction = int32_t(position & 0x1FF);
  int32_t s0, s1;
  if constexpr (kWide) {
    const uint32_t b0 = wordByteAddress(a);
    const uint32_t b1 = wordByteAddress((a + 1) & kAddressMask);
    s0 = int16_t(dram[b0] | (dram[b0 + 1] << 8));
    s1 = int16_t(dram[b1] | (dram[b1 + 1] << 8));
  } else {
    // The card's 8-bit samples are signed bytes.
    s0 = int8_t(dram[a]);        // NOLINT(bugprone-signed-char-misuse)
    s1 = int8_t((dram + 1)[a]);  // NOLINT(bugprone-signed-char-misuse)
  }
  return s0 * 512 + (s1 - s0) * fraction;
}

// Where a voice's samples go: added into the block's left and right sums with its gains.
struct VoiceMix {
  float* left;
  float* right;
  float leftGain;
  float rightGain;
  void add(int j, int32_t sample) const {
    left[j] += float(sample) * leftGain;
    right[j] += float(sample) * rightGain;
  }
};

#if defined(TARV_GF1_AVX2)
// The largest step for which eight frames of an 8-bit voice read within 16 bytes of memory:
// the last frame's second byte lies at most (511 + 7 * step) / 512 + 1 bytes past the first
// frame's first, which is 15 for a step of 1024 (two samples a frame).
constexpr uint32_t kEightsMaxDelta = 1024;

// Eight frames at a time of a voice moving forward by a step of at most kEightsMaxDelta: one
// load of 16 bytes and a byte shuffle fetch every frame's pair of samples, and the sums are
// those of the SSE loop below. Returns the first frame left to do; moves `position` on.
__attribute__((target("avx2"))) int interpolateEightsAvx2(const uint8_t* dram, uint32_t& position,
                                                          uint32_t delta, const VoiceMix& mix,
                                                          int j, int end) {
  __m256i p = _mm256_add_epi32(
      _mm256_set1_epi32(int(position)),
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(delta))));
  const __m256i step8 = _mm256_set1_epi32(int(8 * delta));
  const __m256i fractionMask = _mm256_set1_epi32(0x1FF);
  const __m256i whole = _mm256_set1_epi32(512);
  const __m256i nextByte = _mm256_set1_epi32(0x0100);
  const __m256 leftGain = _mm256_set1_ps(mix.leftGain);
  const __m256 rightGain = _mm256_set1_ps(mix.rightGain);
  for (; j + 8 <= end; j += 8) {
    const uint32_t base = position >> 9;
    // Frame k's bytes lie `rel` and `rel` + 1 past the first frame's: the shuffle's indices.
    const __m256i rel = _mm256_sub_epi32(_mm256_srli_epi32(p, 9), _mm256_set1_epi32(int(base)));
    const __m256i pairIndex =
        _mm256_add_epi32(_mm256_slli_epi32(rel, 8), _mm256_add_epi32(rel, nextByte));
    const __m128i index = _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_packus_epi32(pairIndex, pairIndex), 0x08));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + base));
    const __m256i samples = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(bytes, index));
    const __m256i f = _mm256_and_si256(p, fractionMask);
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(whole, f));
    const __m256 x = _mm256_cvtepi32_ps(_mm256_madd_epi16(samples, weights));
    float* left = mix.left + j;
    float* right = mix.right + j;
    _mm256_storeu_ps(left, _mm256_add_ps(_mm256_loadu_ps(left), _mm256_mul_ps(x, leftGain)));
    _mm256_storeu_ps(right, _mm256_add_ps(_mm256_loadu_ps(right), _mm256_mul_ps(x, rightGain)));
    p = _mm256_add_epi32(p, step8);
    position += 8 * delta;
  }
  return j;
}
#endif

// Mixes `frames` samples from `position` on, moving by `delta` (two's complement when going
// backward), into frames `first` onward; returns the position after them. The card's hot loop.
template <bool kWide>
uint32_t interpolateRun(const uint8_t* dram, uint32_t position, uint32_t delta, const VoiceMix& mix,
                        int first, int frames, [[maybe_unused]] bool avx2) {
  int j = first;
  const int end = first + frames;
#if defined(TARV_GF1_AVX2)
  if constexpr (!kWide) {
    if (avx2 && delta <= kEightsMaxDelta) {
      j = interpolateEightsAvx2(dram, position, delta, mix, j, end);
    }
  }
#endif
#if defined(__SSE2__)
  if constexpr (!kWide) {
    // Four frames at a time. s0 * 512 + (s1 - s0) * f equals s0 * (512 - f) + s1 * f, one
    // multiply-add of the byte pair (sign-extended to 16 bits) with the weight pair.
    __m128i p = _mm_setr_epi32(int(position), int(position + delta), int(position + 2 * delta),
                               int(position + 3 * delta));
    const __m128i step4 = _mm_set1_epi32(int(4 * delta));
    const __m128i fractionMask = _mm_set1_epi32(0x1FF);
    const __m128i whole = _mm_set1_epi32(512);
    const __m128 leftGain = _mm_set1_ps(mix.leftGain);
    const __m128 rightGain = _mm_set1_ps(mix.rightGain);
    for (; j + 4 <= end; j += 4) {
      uint16_t pair[4];
      for (int k = 0; k < 4; ++k) {
        std::memcpy(&pair[k], dram + ((position + uint32_t(k) * delta) >> 9), 2);
      }
      const __m128i bytes = _mm_setr_epi16(short(pair[0]), short(pair[1]), short(pair[2]),
                                           short(pair[3]), 0, 0, 0, 0);
      const __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
      const __m128i f = _mm_and_si128(p, fractionMask);
      const __m128i weights = _mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(whole, f));
      const __m128 x = _mm_cvtepi32_ps(_mm_madd_epi16(samples, weights));
      float* left = mix.left + j;
      float* right = mix.right + j;
      _mm_storeu_ps(left, _mm_add_ps(_mm_loadu_ps(left), _mm_mul_ps(x, leftGain)));
      _mm_storeu_ps(right, _mm_add_ps(_mm_loadu_ps(right), _mm_mul_ps(x, rightGain)));
      p = _mm_add_epi32(p, step4);
      position += 4 * delta;
    }
  }
#endif
  for (; j < end; ++j) {
    mix.add(j, sampleAt<kWide>(dram, position));
    position += delta;
  }
  return position;
}

}  // namespace

bool Gf1Card::processorHasAvx2() {
#if defined(TARV_GF1_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// ---- Sound

void Gf1Card::render(std::span<float> interleavedStereo) {
  memoryHeardKnown_ = false;  // voices may stop
  const size_t frames = interleavedStereo.size() / 2;
  const bool chipRunning = running();
  const bool heard = lineOut();
  if (!chipRunning || !heard) std::fill(interleavedStereo.begin(), interleavedStereo.end(), 0.0f);
  // Without run and DAC enable the chip neither sounds nor moves its voices; with the line
  // output off they play on unheard.
  if (!chipRunning) return;
  float* left = mix_.data();
  float* right = left + kBlockFrames;
  for (size_t done = 0; done < frames;) {
    const int block = int(std::min<size_t>(kBlockFrames, frames - done));
    std::fill(left, left + block, 0.0f);
    std::fill(right, right + block, 0.0f);
    for (int i = 0; i < activeVoices_; ++i) {
      // A stopped voice with its ramp stopped neither sounds nor moves (see renderVoiceAs):
      // most of the 32 in a module of a few channels, and the device syncs often.
      const Voice& v = voices_[i];
      if (!v.moving() && !v.rampRunning()) continue;
      renderVoice(voices_[i], left, right, block);
    }
    // The sums leave the card in float through its gain; the machine's output stage keeps
    // them from clipping.
    float* out = interleavedStereo.data() + done * 2;
    for (int i = 0; heard && i < block; ++i) {
      out[2 * i] = left[i] * outputGain_;
      out[2 * i + 1] = right[i] * outputGain_;
    }
    done += size_t(block);
  }
}

bool Gf1Card::findMemoryHeard() {
  memoryHeard_ = false;
  if (running() && lineOut()) {
    for (int i = 0; i < activeVoices_ && !memoryHeard_; ++i) {
      const Voice& v = voices_[i];
      memoryHeard_ = amplitude(v.volume) != 0.0f && (v.moving() || v.rampRunning());
    }
  }
  memoryHeardKnown_ = true;
  return memoryHeard_;
}

void Gf1Card::setOutputGainDb(double db) {
  changing();
  outputGain_ = float(std::pow(10.0, db / 20));
}

void Gf1Card::renderVoice(Voice& v, float* mixLeft, float* mixRight, int frames) {
  if (v.control & kVoice16Bit) {
    renderVoiceAs<true>(v, mixLeft, mixRight, frames);
  } else {
    renderVoiceAs<false>(v, mixLeft, mixRight, frames);
  }
}

template <bool kWide>
void Gf1Card::renderVoiceAs(Voice& v, float* mixLeft, float* mixRight, int frames) {
  // A stopped voice with its ramp stopped neither sounds nor moves (see below).
  if (!v.moving() && !v.rampRunning()) return;
  // Samples come in 1/512 steps; 8-bit data stands for the top byte of a 16-bit sample, and
  // 32768 is the output's full scale.
  const uint32_t gainsFor = uint32_t(kWide) << 24 | uint32_t(v.volume) << 8 | v.pan;
  if (v.gainsFor != gainsFor) {
    const float level = amplitude(v.volume) * (kWide ? 1.0f : 256.0f) / (512.0f * 32768.0f);
    v.leftGain = level * panLeft(v.pan);
    v.rightGain = level * panRight(v.pan);
    v.gainsFor = gainsFor;
  }
  const VoiceMix mix{mixLeft, mixRight, v.leftGain, v.rightGain};
  const bool silent = mix.leftGain == 0.0f && mix.rightGain == 0.0f;
  const uint8_t* dram = dram_.data();
  uint32_t p = v.position;
  int i = 0;
  while (i < frames) {
    if (!v.moving()) {
      // A stopped voice whose volume ramp has stopped too is left out of the mix, so a
      // finished sample or a stopped song leaves no steady offset (and no click when the
      // next one starts). With its ramp running it sounds the sample under its position.
      if (!silent && v.rampRunning()) {
        const int32_t s = sampleAt<kWide>(dram, p);
        for (; i < frames; ++i) mix.add(i, s);
      }
      break;
    }
    const uint32_t step = v.frequency >> 1;
    const bool backward = v.control & kVoiceBackward;
    // The number of advances after which the position has reached the boundary. Until then
    // every position played lies inside the sample, so the loop below needs no wrap.
    uint32_t toBoundary = std::numeric_limits<uint32_t>::max();
    if (step != 0) {
      if (!backward) {
        toBoundary = p < v.end ? (v.end - p + step - 1) / step : 1;
      } else {
        toBoundary = p > v.start ? (p - v.start + step - 1) / step : 1;
      }
    }
    const int run = int(std::min<uint32_t>(toBoundary, uint32_t(frames - i)));
    const uint32_t delta = backward ? uint32_t(-int32_t(step)) : step;
    if (silent) {
      p += delta * uint32_t(run);
    } else {
      p = interpolateRun<kWide>(dram, p, delta, mix, i, run, avx2_);
    }
    p &= kPositionMask;
    i += run;
    if (uint32_t(run) < toBoundary) break;

    // At (or past) the end going forward, or the loop start going backward.
    if (v.control & kVoiceWaveIrq) v.control |= kVoiceIrqPending;
    const bool atEnd = !backward;
    const uint32_t overshoot = (atEnd ? p - v.end : v.start - p) & kPositionMask;
    if (v.control & kVoiceLoop) {
      if (v.control & kVoiceBidirectional) {
        v.control ^= kVoiceBackward;
        p = atEnd ? v.end - overshoot : v.start + overshoot;
      } else {
        p = atEnd ? v.start + overshoot : v.end - overshoot;
      }
      p &= kPositionMask;
    } else if (!(v.rampControl & kRampRollover)) {
      v.control |= kVoiceStopped;
      p = atEnd ? v.end : v.start;
    }
  }
  v.position = p;
}

}  // namespace pc
