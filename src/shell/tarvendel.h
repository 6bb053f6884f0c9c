// The reader program: one instance holds every program-wide record and is bound to one
// machine. It is built in three parts, each folder's header showing what its part offers the
// others: the display (display/display.h) at the bottom, the magazine reader
// (reader/reader.h) on it, and the shell here on top: start-up, keyboard capture, the main
// loop and the end.
#pragma once

#include <array>
#include <cstdint>

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "platform/cpu.h"
#include "reader/reader.h"
#include "resources/assets.h"

namespace tarv {

class Tarvendel final : public Reader {
 public:
  // The soundtrack's two backends; the program drives them through their entry points.
  Tarvendel(pc::Cpu& machine, const IssueAssets& assets, GusPlayer& gus, kit::SoundKit& kit);

  // The program entry. Ends the run through DOS; does not return.
  void main();

  // ---- Shell
  // The sound prompt: true for the GUS player (Y), false for the sound kit (N).
  bool askForGus();
  // The rest of the program, after the answer.
  void run(bool useGus);
  void startUp(bool useGus);
  [[noreturn]] void failStartUp();
  [[noreturn]] void quitProgram() override;
  void hookKeyboard();
  void unhookKeyboard();
  void mainLoop();

  // ---- The shell's program-wide records, readable by tests.
  uint8_t keyLatch = 0;
  // Where the program is, and whether the main loop is running a key's handler: records
  // only a host reads (to follow what is on the screen), which change nothing it does.
  enum class Stage : uint8_t { Starting, Prompt, KitSetup, Opening, Reading, Ending };
  Stage stage = Stage::Starting;
  bool handlingKey = false;
  std::array<pc::FarPtr, 2> savedKeyboardVectors{};  // int 16h, then int 9

  // Where the strings handed to DOS lie in the program's data segment.
  pc::FarPtr tuneFileName(int index) const override;
  pc::FarPtr startupPromptAddress() const;
  pc::FarPtr loadFailedMessageAddress() const;
  pc::FarPtr egaPaletteMapAddress() const;

 private:
  void keyboardHandler();
  void dos(pc::Regs& regs);
  void setVectorThroughDos(uint8_t vector, pc::FarPtr handler);
  void printDosString(pc::FarPtr text);
  void setVideoMode(uint8_t mode);

  uint16_t psp_ = 0;  // the program segment prefix, asked of DOS at the start
  uint16_t dataSegment_;
  pc::FarPtr keyboardHandlerAddress_;
  pc::FarPtr keyServiceStubAddress_;
};

}  // namespace tarv
