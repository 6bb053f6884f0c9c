// The soundtrack keys, the tune switch and the tune indicator, over whichever backend
// start-up chose.
#include "reader/reader.h"

namespace tarv {

namespace {
constexpr uint32_t kIndicator = 35676;  // line 445, byte column 76
}  // namespace

FailureFlag Reader::loadTune(pc::FarPtr name) {
  return soundBackend == 1 ? gus_.playerLoad(name) : kit_.kitLoad(name);
}

void Reader::startTune() {
  if (soundBackend == 1) {
    gus_.playerStart(0);
  } else {
    kit_.kitPlay();
  }
}

void Reader::stopAndRelease() {
  if (soundBackend == 1) {
    gus_.playerStop();
    gus_.playerFree();
  } else {
    kit_.kitStop();
    kit_.kitFree();
  }
}

void Reader::onTuneKey(uint8_t n) {
  if (tuneSlot == n) return;
  pressKeyCap(n);
  tuneSlot = n;
  switchTune();
  releaseKeyCap(n);
}

void Reader::switchTune() {
  const int index = tuneSlot == 1 ? 0 : tuneSlot == 2 ? 1 : 2;
  if (musicOn == 1) stopAndRelease();
  if (loadTune(tuneFileName(index))) {
    // Nothing playable is held now: start nothing, and show the music as off.
    tuneSlot = 0;
    musicOn = 0;
  } else {
    startTune();
    musicOn = 1;
  }
  drawTuneIndicator();
}

void Reader::onMusicOff() {
  if (musicOn != 1) return;
  pressKeyCap(4);
  stopAndRelease();
  tuneSlot = 0;
  musicOn = 0;
  drawTuneIndicator();
  releaseKeyCap(4);
}

void Reader::drawTuneIndicator() {
  // Nine lines: a digit leaves out its glyph line 9, the blank its line 7.
  if (tuneSlot >= 1 && tuneSlot <= 3) {
    const uint8_t digit = uint8_t(0x30 + tuneSlot);
    drawGlyphLines(digit, 2, 7, kIndicator);
    drawGlyphLines(digit, 10, 2, kIndicator + 7 * 80);
  } else {
    drawGlyphLines(0x20, 0, 7, kIndicator);
    drawGlyphLines(0x20, 8, 2, kIndicator + 7 * 80);
  }
}

}  // namespace tarv
