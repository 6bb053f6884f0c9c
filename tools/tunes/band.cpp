#include "tools/tunes/band.h"

namespace tunes {

const std::map<int, int>& echoInstruments() {
  static const std::map<int, int> copies = {{kLead, kEcho}, {kGlide, kEchoGlide}};
  return copies;
}

Kit drumKit(const KitTuning& tuning) {
  return {
      {'k', hit(kDrumNote, kKick)},
      {'s', hit(kDrumNote, kSnare)},
      {'g', hit(kDrumNote, kSnare, 0x9, tuning.ghostOffset)},
      {'c', hit(kDrumNote, kClap)},
      {'t', hit(tuning.highTom, kTom)},
      {'T', hit(tuning.lowTom, kTom)},
      {'h', hit(kHatNote, kHat, 0xE, 0xB8)},
      {'H', hit(kHatNote, kHat)},
      {'u', hit(kHatNote, kHat, 0xE, 0xA8)},
      {'o', hit(kHatNote, kOpenHat, 0xC, tuning.openHatVolume)},
      {'x', hit(kHatNote, kCrash)},
  };
}

namespace {

// After the instruments, a short looped silence that no cell strikes: a card voice that has
// played the last one-shot sample to its end goes on sounding the byte after it, and this
// makes that byte a zero rather than whatever the card held before.
modwriter::synth::Wave guard() {
  modwriter::synth::Wave w;
  w.data.assign(16, 0.0f);
  w.loopLength = 16;
  return w;
}

template <typename Sample, typename Convert>
std::vector<Sample> assemble(const std::vector<Voice>& voices, Convert convert) {
  std::vector<Sample> out(kLastInstrument);
  for (const Voice& v : voices) out.at(v.number - 1) = convert(v.wave, v.volume, v.name);
  out.push_back(convert(guard(), 0, "(silence)"));
  return out;
}

}  // namespace

std::vector<modwriter::ModSample> modSamples(const std::vector<Voice>& voices,
                                             const std::vector<std::string>& textNames) {
  auto out = assemble<modwriter::ModSample>(voices, modwriter::synth::modSample);
  for (const std::string& name : textNames) {
    modwriter::ModSample text;
    text.name = name;
    out.push_back(text);
  }
  return out;
}

std::vector<modwriter::MtmSample> mtmSamples(const std::vector<Voice>& voices) {
  return assemble<modwriter::MtmSample>(voices, modwriter::synth::mtmSample);
}

}  // namespace tunes
