// Start-up with the sound prompt and the two backend paths, the failure exit and the
// orderly end.
#include <cstdlib>

#include "shell/tarvendel.h"

namespace tarv {

namespace {
// The program's data segment: the strings that go to DOS, as the program image holds them
// (their places are the assets' own, resources/assets.h, which the issue builder checks).
constexpr uint16_t kDataSegmentOffset = 0x1000;  // paragraphs after the program's start
constexpr uint16_t kProgramParagraphs = 0x4B00;
constexpr uint32_t kTextBuffer = 0xB8000;
}  // namespace

Tarvendel::Tarvendel(pc::Cpu& machine, const IssueAssets& assets, GusPlayer& gus,
                     kit::SoundKit& kit)
    : Reader(machine, assets, gus, kit) {
  // As at a program's entry, the PSP is noted first; the program image, and with it the
  // code, starts right after its 256 bytes.
  pc::Regs psp;
  psp.ax = 0x6200;  // get the PSP address
  dos(psp);
  psp_ = psp.bx;
  const uint16_t codeSegment = uint16_t(psp_ + 0x10);
  dataSegment_ = uint16_t(codeSegment + kDataSegmentOffset);
  auto place = [&](uint16_t offset, std::span<const uint8_t> bytes) {
    machine_.pokeBlock(pc::linearAddress(dataSegment_, offset), bytes);
  };
  place(kTuneFileNamesAt, assets_.tuneFileNames);
  place(kLoadFailedMessageAt, assets_.loadFailedMessage);
  place(kEgaPaletteMapAt, assets_.egaPaletteMap);
  place(kStartupPromptAt, assets_.startupPrompt);
  keyboardHandlerAddress_ = machine_.installHandler(codeSegment, "keyboardHandler",
                                                    [this](pc::Regs&) { keyboardHandler(); });
  // Returns at once with every register and flag as they were.
  keyServiceStubAddress_ = machine_.installHandler(codeSegment, "keyServiceStub", [](pc::Regs&) {});
}

pc::FarPtr Tarvendel::tuneFileName(int index) const {
  return pc::FarPtr{uint16_t(kTuneFileNamesAt + 13 * index), dataSegment_};
}
pc::FarPtr Tarvendel::startupPromptAddress() const { return {kStartupPromptAt, dataSegment_}; }
pc::FarPtr Tarvendel::loadFailedMessageAddress() const {
  return {kLoadFailedMessageAt, dataSegment_};
}
pc::FarPtr Tarvendel::egaPaletteMapAddress() const { return {kEgaPaletteMapAt, dataSegment_}; }

void Tarvendel::dos(pc::Regs& regs) { machine_.intr(0x21, regs); }

void Tarvendel::printDosString(pc::FarPtr text) {
  pc::Regs r;
  r.ax = 0x0900;
  r.ds = text.segment;
  r.dx = text.offset;
  dos(r);
}

void Tarvendel::setVideoMode(uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  machine_.intr(0x10, r);
}

void Tarvendel::main() { run(askForGus()); }

bool Tarvendel::askForGus() {
  setVideoMode(0x03);
  pc::Regs r;
  r.ax = 0x4A00;
  r.es = psp_;
  r.bx = kProgramParagraphs;
  dos(r);  // the result is not looked at
  printDosString(startupPromptAddress());
  stage = Stage::Prompt;

  for (;;) {
    pc::Regs key;
    key.ax = 0x0C07;  // flush the type-ahead, then read a key without echo
    dos(key);
    const uint8_t answer = key.al() & 0x5F;
    if (answer == 'N') return false;
    if (answer == 'Y') return true;
  }
}

// Kept out of main's line: the web edition compiles each function at its first call, and
// the page shows the prompt while main waits for its answer.
[[gnu::noinline]] void Tarvendel::run(bool useGus) {
  startUp(useGus);
  runTitleSequence();
  composeMainScreen();
  mainLoop();
}

void Tarvendel::startUp(bool useGus) {
  stage = Stage::Opening;
  if (useGus && !gus_.playerInit()) {
    soundBackend = 1;
  } else {
    stage = Stage::KitSetup;
    setVideoMode(0x03);
    kit_.kitSetup();
    stage = Stage::Opening;
    kit_.kitInit();
  }
  // Both paths hook the keyboard before the first tune loads; the kit's only after its
  // dialogue, which reads its answers through DOS.
  hookKeyboard();
  if (loadTune(tuneFileName(0))) failStartUp();
  startTune();

  setVideoMode(0x12);
  pc::Regs palette;
  palette.ax = 0x1002;
  palette.es = egaPaletteMapAddress().segment;
  palette.dx = egaPaletteMapAddress().offset;
  machine_.intr(0x10, palette);
}

void Tarvendel::failStartUp() {
  stage = Stage::Ending;
  unhookKeyboard();
  setVideoMode(0x03);
  printDosString(loadFailedMessageAddress());
  pc::Regs r;
  r.ax = 0x4C00;
  dos(r);
  std::abort();  // DOS does not come back from ending the program
}

void Tarvendel::quitProgram() {
  stage = Stage::Ending;
  if (musicOn == 1) stopAndRelease();
  fadePalette(assets_.mainPalette, 31, 1);
  setVideoMode(0x03);
  machine_.pokeBlock(kTextBuffer, assets_.farewellScreen);
  pc::Regs cursor;
  cursor.ax = 0x0200;
  cursor.bx = 0x0000;
  cursor.dx = 0x0E00;  // row 14, column 0
  machine_.intr(0x10, cursor);
  unhookKeyboard();
  pc::Regs r;
  r.ax = 0x4C00;
  dos(r);
  std::abort();  // DOS does not come back from ending the program
}

}  // namespace tarv
