// Naming the formats the player does not play, from their headers' own marks. A mark that is
// only two letters (669) or none at all (the 15-sample MOD) counts only with a header whose
// fields all lie in their ranges, so that a text file is not called a module.
#include "gusplayer/formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tarv {

namespace {

bool markAt(std::span<const uint8_t> header, size_t offset, std::string_view mark) {
  return header.size() >= offset + mark.size() &&
         std::memcmp(header.data() + offset, mark.data(), mark.size()) == 0;
}

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Composer 669 and UNIS 669: up to 64 samples and 128 patterns, the loop and every order
// inside the patterns (FFh ends the list), tempos up to 15 and breaks inside the 64 rows.
bool is669(std::span<const uint8_t> h) {
  if (!markAt(h, 0, "if") && !markAt(h, 0, "JN")) return false;
  if (h.size() < 497) return false;
  const uint8_t samples = h[110], patterns = h[111];
  if (samples > 64 || patterns == 0 || patterns > 128 || h[112] >= 128) return false;
  for (size_t i = 0; i < 128; ++i) {
    if (h[113 + i] != 0xFF && h[113 + i] >= patterns) return false;
    if (h[241 + i] > 15 || h[369 + i] > 63) return false;
  }
  return true;
}

// A MOD sample header: a name of text, the finetune byte's high nibble clear, volume up to
// 64. With `soundtracker`, the byte before the volume is the high byte of its word, 0.
bool sampleHeaderFits(const uint8_t* s, bool soundtracker) {
  for (int i = 0; i < 22; ++i) {
    if (s[i] != 0 && !printable(s[i])) return false;
  }
  return (soundtracker ? s[24] == 0 : (s[24] & 0xF0) == 0) && s[25] <= 64;
}

// The MOD layout with `samples` sample headers: a title of text, the sample headers, a song
// length from 1 to 128 and orders below `patterns`, at least one sample with data.
bool modLayoutFits(std::span<const uint8_t> h, int samples, int patterns) {
  const size_t songLength = 20 + 30 * size_t(samples);
  if (h.size() < songLength + 130) return false;
  for (int i = 0; i < 20; ++i) {
    if (h[i] != 0 && !printable(h[i])) return false;
  }
  bool sound = false;
  for (int i = 0; i < samples; ++i) {
    const uint8_t* s = &h[20 + 30 * size_t(i)];
    if (!sampleHeaderFits(s, samples == 15)) return false;
    sound = sound || s[22] != 0 || s[23] != 0;
  }
  if (h[songLength] == 0 || h[songLength] > 128) return false;
  const auto orders = h.subspan(songLength + 2, 128);
  return sound &&
         std::all_of(orders.begin(), orders.end(), [&](uint8_t p) { return p < patterns; });
}

struct Signature {
  char text[5];
  const char* reason;
};
constexpr std::array<Signature, 14> kOtherSignatures = {{
    {"M!K!",
     "a ProTracker MOD of more than 64 patterns (signed M!K!), which this player does "
     "not take"},
    {"4CHN", "a FastTracker MOD signed 4CHN, which this player does not take"},
    {"2CHN", "a 2-channel FastTracker MOD (2CHN), which this player does not take"},
    {"CD81", "an 8-channel Falcon MOD (CD81), which this player does not take"},
    {"CD61", "a 6-channel Falcon MOD (CD61), which this player does not take"},
    {"FEST", "a His Master's Noise MOD (FEST), which this player does not take"},
    {"M&K!", "a His Master's Noise MOD (M&K!), which this player does not take"},
    {"N.T.", "a NoiseTracker MOD signed N.T., which this player does not take"},
    {"OKTA", "an 8-channel Oktalyzer MOD (OKTA), which this player does not take"},
    {"TDZ1", "a 1-channel TakeTracker MOD (TDZ1), which this player does not take"},
    {"TDZ2", "a 2-channel TakeTracker MOD (TDZ2), which this player does not take"},
    {"TDZ3", "a 3-channel TakeTracker MOD (TDZ3), which this player does not take"},
    {"EXO4", "a 4-channel StarTrekker MOD (EXO4), which this player does not take"},
    {"EXO8", "an 8-channel StarTrekker MOD (EXO8), which this player does not take"},
}};
constexpr uint32_t kModSignatureOffset = 1080;

}  // namespace

const char* unplayableFormat(std::span<const uint8_t> header) {
  if (markAt(header, 0, "Extended Module: "))
    return "an XM module (FastTracker 2), which this player does not play";
  if (markAt(header, 0, "IMPM"))
    return "an IT module (Impulse Tracker), which this player does not play";
  if (markAt(header, 44, "SCRM"))
    return "an S3M module (Scream Tracker 3), which this player does not play";
  if (is669(header)) return "a 669 module (Composer 669), which this player does not play";
  for (const Signature& s : kOtherSignatures) {
    if (markAt(header, kModSignatureOffset, s.text)) return s.reason;
  }
  if (header.size() >= kModSignatureOffset + 4) {
    const auto mark = header.subspan(kModSignatureOffset, 4);
    const bool digit = mark[0] >= '0' && mark[0] <= '9';
    // FastTracker's xCHN and xxCH for channel counts the player has no signature for.
    if (digit &&
        (markAt(header, kModSignatureOffset + 1, "CHN") ||
         (mark[1] >= '0' && mark[1] <= '9' && markAt(header, kModSignatureOffset + 2, "CH"))))
      return "a FastTracker MOD of a channel count this player does not take (it takes 6CHN, "
             "8CHN and 16CH)";
    if (std::all_of(mark.begin(), mark.end(), printable) && modLayoutFits(header, 31, 128))
      return "a MOD with a signature this player does not take (it takes M.K., FLT4, 6CHN, 8CHN, "
             "OCTA, FLT8, 16CH)";
  }
  if (modLayoutFits(header, 15, 64))
    return "a 15-sample Soundtracker MOD, which this player does not play";
  return nullptr;
}

}  // namespace tarv
