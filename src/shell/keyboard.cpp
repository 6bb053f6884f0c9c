// The keyboard hook and the main loop with its dispatch table.
#include <utility>

#include "tarvendel.h"

namespace tarv {

namespace {
constexpr uint8_t kKeyService = 0x16;
constexpr uint8_t kKeyboardInterrupt = 0x09;
}  // namespace

void Tarvendel::hookKeyboard() {
  uint8_t index = 0;
  for (uint8_t vector : {kKeyService, kKeyboardInterrupt}) {
    pc::Regs r;
    r.ax = uint16_t(0x3500 | vector);
    dos(r);
    savedKeyboardVectors[index++] = pc::FarPtr{r.bx, r.es};
  }
  for (auto [vector, handler] : {std::pair{kKeyService, keyServiceStubAddress_},
                                 std::pair{kKeyboardInterrupt, keyboardHandlerAddress_}}) {
    pc::Regs r;
    r.ax = uint16_t(0x2500 | vector);
    r.ds = handler.segment;
    r.dx = handler.offset;
    dos(r);
  }
}

void Tarvendel::unhookKeyboard() {
  uint8_t index = 0;
  for (uint8_t vector : {kKeyService, kKeyboardInterrupt}) {
    const pc::FarPtr saved = savedKeyboardVectors[index++];
    pc::Regs r;
    r.ax = uint16_t(0x2500 | vector);
    r.ds = saved.segment;
    r.dx = saved.offset;
    dos(r);
  }
}

void Tarvendel::keyboardHandler() {
  machine_.cli();
  keyLatch = machine_.in8(0x60);
  machine_.out8(0x20, 0x20);  // non-specific end of interrupt
  machine_.sti();
}

void Tarvendel::mainLoop() {
  fadePalette(assets_.mainPalette, brightness, 32);
  drawTextPage(assets_.menuPages.first(kTextPageBytes));
  highlightItem();
  drawTuneIndicator();
  for (;;) {
    waitRetrace();
    // No port access, service call or sti lies between the read and the clear, so no
    // interrupt can come in between: the exchange is indivisible.
    const uint8_t key = std::exchange(keyLatch, 0);
    switch (key) {
      case 0x3B: onTuneKey(1); break;
      case 0x3C: onTuneKey(2); break;
      case 0x3D: onTuneKey(3); break;
      case 0x3E: onMusicOff(); break;
      case 0x48: onUp(); break;
      case 0x50: onDown(); break;
      case 0x4B: onLeft(); break;
      case 0x4D: onRight(); break;
      case 0x1C: onEnter(); break;
      case 0x01: onEsc(); break;
      default: break;
    }
  }
}

}  // namespace tarv
