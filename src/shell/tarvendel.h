// The reader program: one instance holds every program-wide record of the reader and is
// bound to one machine. Its operations are grouped by subsystem: the shell (start-up,
// keyboard capture, main loop, the end) in src/shell, the magazine reader (navigation,
// text pages, control panel, soundtrack keys) in src/reader, the display (planar drawing,
// palettes, fades, title and main screen) in src/display.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/cpu.h"
#include "resources/assets.h"
#include "resources/lzw.h"

namespace tarv {

enum class ReaderMode : uint8_t { Article = 0, Menu = 1 };

struct ReaderState {
  ReaderMode readerMode = ReaderMode::Menu;
  uint16_t currentItem = 0;
  uint16_t menuPage = 0;
  uint16_t articlePage = 0;
  uint16_t lastPage = 0;
};

enum class Button : uint8_t { Left, Right, Up, Down, Esc, Enter };

class Tarvendel {
 public:
  // The soundtrack's two backends; the program drives them through their entry points.
  Tarvendel(pc::Cpu& machine, const IssueAssets& assets, GusPlayer& gus, pc::SoundKit& kit);

  // The program entry. Ends the run through DOS; does not return.
  void main();

  // ---- Shell
  void startUp();
  [[noreturn]] void failStartUp();
  [[noreturn]] void quitProgram();
  void hookKeyboard();
  void unhookKeyboard();
  void mainLoop();

  // ---- Reader: navigation
  void onUp();
  void onDown();
  void onLeft();
  void onRight();
  void onEnter();
  void onEsc();
  void drawMenuPage();
  void openArticle();

  // ---- Reader: text pages
  void drawTextPage(std::span<const uint8_t> page);
  void drawPageCounter();
  void fadeTextOut();
  void fadeTextIn();
  void highlightItem();
  void unhighlightItem();

  // ---- Reader: control panel
  void pressButton(Button button);
  void releaseButton(Button button);
  void pressKeyCap(int n);
  void releaseKeyCap(int n);

  // ---- Reader: soundtrack
  void onTuneKey(uint8_t n);
  void onMusicOff();
  void switchTune();
  void drawTuneIndicator();

  // ---- Display
  void setMapMask(uint8_t mask);
  void selectPlane(int plane);
  void waitRetrace();
  void waitFrames(int n);
  void uploadPalette(std::span<const uint8_t> palette);
  void fadePalette(std::span<const uint8_t> palette, uint16_t firstLevel, uint16_t lastLevel);
  void copyFullWidthBlock(std::span<const uint8_t> image, uint16_t lines, uint16_t destination);
  void copyRectangle(std::span<const uint8_t> image, uint16_t width, uint16_t lines,
                     uint16_t destination);
  void restoreRectangle(uint16_t width, uint16_t lines, uint16_t destination);
  void copySinglePlane(std::span<const uint8_t> plane, uint16_t width, uint16_t lines,
                       uint16_t destination);
  void runTitleSequence();
  void composeMainScreen();

  // ---- Program-wide records, readable by tests.
  ReaderState state;
  uint8_t keyLatch = 0;
  uint8_t soundBackend = 0;  // 0 = the sound kit, 1 = the own GUS player
  uint8_t tuneSlot = 1;
  uint8_t musicOn = 1;
  uint16_t brightness = 0;
  std::array<pc::FarPtr, 2> savedKeyboardVectors{};  // int 16h, then int 9
  std::array<uint8_t, 48> scaledPalette{};
  std::vector<uint8_t> articleBuffer = std::vector<uint8_t>(16000, 0);

  // Where the strings handed to DOS lie in the program's data segment.
  pc::FarPtr tuneFileName(int index) const;
  pc::FarPtr startupPromptAddress() const;
  pc::FarPtr loadFailedMessageAddress() const;
  pc::FarPtr egaPaletteMapAddress() const;

 private:
  void keyboardHandler();
  void dos(pc::Regs& regs);
  void setVectorThroughDos(uint8_t vector, pc::FarPtr handler);
  void printDosString(pc::FarPtr text);
  void setVideoMode(uint8_t mode);
  void writeFrameBuffer(uint32_t offset, uint8_t value);
  void drawGlyphLines(uint8_t code, int firstLine, int count, uint32_t offset);
  void drawLabel(uint8_t pattern);
  void showMovedItem(bool menu, bool pageChanged);
  void stopAndRelease();
  FailureFlag loadTune(pc::FarPtr name);
  void startTune();

  pc::Cpu& machine_;
  const IssueAssets& assets_;
  GusPlayer& gus_;
  pc::SoundKit& kit_;
  LzwWorkArea lzwWorkArea_;
  uint16_t psp_ = 0;  // the program segment prefix, asked of DOS at the start
  uint16_t dataSegment_;
  pc::FarPtr keyboardHandlerAddress_;
  pc::FarPtr keyServiceStubAddress_;
};

}  // namespace tarv
