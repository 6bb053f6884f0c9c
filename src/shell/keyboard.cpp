// The keyboard hook and the main loop with its dispatch table.
#include <utility>

#include "platform/ports.h"
#include "shell/tarvendel.h"

namespace tarv {

namespace {
constexpr uint8_t kKeyService = 0x16;
constexpr uint8_t kKeyboardInterrupt = 0x09;

// Scan codes of set 1 and their handlers, compared in this order; any other byte (a break
// code, a prefix, 0 for no key) does nothing.
struct KeyBinding {
  uint8_t code;
  void (*handler)(Tarvendel&);
};
constexpr KeyBinding kDispatchTable[] = {
    {0x3B, [](Tarvendel& t) { t.onTuneKey(1); }},  // F1
    {0x3C, [](Tarvendel& t) { t.onTuneKey(2); }},  // F2
    {0x3D, [](Tarvendel& t) { t.onTuneKey(3); }},  // F3
    {0x3E, [](Tarvendel& t) { t.onMusicOff(); }},  // F4
    {0x48, [](Tarvendel& t) { t.onUp(); }},        // cursor up
    {0x50, [](Tarvendel& t) { t.onDown(); }},      // cursor down
    {0x4B, [](Tarvendel& t) { t.onLeft(); }},      // cursor left
    {0x4D, [](Tarvendel& t) { t.onRight(); }},     // cursor right
    {0x1C, [](Tarvendel& t) { t.onEnter(); }},     // Enter
    {0x01, [](Tarvendel& t) { t.onEsc(); }},       // Esc
};
}  // namespace

void Tarvendel::setVectorThroughDos(uint8_t vector, pc::FarPtr handler) {
  pc::Regs r;
  r.ax = uint16_t(0x2500 | vector);
  r.ds = handler.segment;
  r.dx = handler.offset;
  dos(r);
}

void Tarvendel::hookKeyboard() {
  uint8_t index = 0;
  for (uint8_t vector : {kKeyService, kKeyboardInterrupt}) {
    pc::Regs r;
    r.ax = uint16_t(0x3500 | vector);
    dos(r);
    savedKeyboardVectors[index++] = pc::FarPtr{r.bx, r.es};
  }
  setVectorThroughDos(kKeyService, keyServiceStubAddress_);
  setVectorThroughDos(kKeyboardInterrupt, keyboardHandlerAddress_);
}

void Tarvendel::unhookKeyboard() {
  setVectorThroughDos(kKeyService, savedKeyboardVectors[0]);
  setVectorThroughDos(kKeyboardInterrupt, savedKeyboardVectors[1]);
}

void Tarvendel::keyboardHandler() {
  machine_.cli();
  keyLatch = machine_.in8(pc::kKeyboardDataPort);
  machine_.out8(pc::kPicCommandPort, pc::kEndOfInterrupt);
  machine_.sti();
}

void Tarvendel::mainLoop() {
  fadePalette(assets_.mainPalette, brightness, 32);
  drawTextPage(assets_.menuPages.first(kTextPageBytes));
  highlightItem();
  drawTuneIndicator();
  stage = Stage::Reading;
  for (;;) {
    waitRetrace();
    // No port access, service call or sti lies between the read and the clear, so no
    // interrupt can come in between: the exchange is indivisible.
    const uint8_t key = std::exchange(keyLatch, 0);
    for (const KeyBinding& binding : kDispatchTable) {
      if (key == binding.code) {
        handlingKey = true;
        binding.handler(*this);
        handlingKey = false;
        break;
      }
    }
  }
}

}  // namespace tarv
