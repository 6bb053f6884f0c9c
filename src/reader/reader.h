// The magazine reader part of the program: navigation between the menu and the articles,
// text pages, the control panel, the soundtrack keys over whichever backend start-up chose.
// It draws through the display part it builds on and offers the shell what is public here;
// of the shell it needs the two things declared at the end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display/display.h"
#include "gusplayer/player.h"
#include "kit/kit.h"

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

class Reader : public Display {
 public:
  // ---- Navigation
  void onUp();
  void onDown();
  void onLeft();
  void onRight();
  void onEnter();
  void onEsc();
  void drawMenuPage();
  void openArticle();

  // ---- Text pages
  void drawTextPage(std::span<const uint8_t> page);
  void drawPageCounter();
  void fadeTextOut();
  void fadeTextIn();
  void highlightItem();
  void unhighlightItem();

  // ---- Control panel
  void pressButton(Button button);
  void releaseButton(Button button);
  void pressKeyCap(int n);
  void releaseKeyCap(int n);

  // ---- Soundtrack
  void onTuneKey(uint8_t n);
  void onMusicOff();
  void switchTune();
  void drawTuneIndicator();

  // ---- The reader's program-wide records, readable by tests.
  ReaderState state;
  uint8_t soundBackend = 0;  // 0 = the sound kit, 1 = the own GUS player; start-up sets it
  uint8_t tuneSlot = 1;
  uint8_t musicOn = 1;
  std::vector<uint8_t> articleBuffer = std::vector<uint8_t>(16000, 0);

  // ---- What the reader needs of the shell.
  // Where the name of tune `index` lies in the program's data segment.
  virtual pc::FarPtr tuneFileName(int index) const = 0;
  // Esc in the menu ends the program.
  [[noreturn]] virtual void quitProgram() = 0;

 protected:
  // The soundtrack's two backends; the reader drives them through their entry points.
  Reader(pc::Cpu& machine, const IssueAssets& assets, GusPlayer& gus, kit::SoundKit& kit)
      : Display(machine, assets), gus_(gus), kit_(kit) {}
  ~Reader() = default;

  // The soundtrack's steps, which start-up and the end take as well.
  FailureFlag loadTune(pc::FarPtr name);
  void startTune();
  void stopAndRelease();

  // The backends; start-up initialises the one it chooses.
  GusPlayer& gus_;
  kit::SoundKit& kit_;

 private:
  void drawGlyphLines(uint8_t code, int firstLine, int count, uint32_t offset);
  void drawLabel(uint8_t pattern);
  void showMovedItem(bool menu, bool pageChanged);
  void turnMenuPage(Button button);
  uint16_t lastItem() const;
  uint16_t menuPageOf(uint16_t item) const;
  uint16_t firstItemOf(uint16_t page) const;
};

}  // namespace tarv
