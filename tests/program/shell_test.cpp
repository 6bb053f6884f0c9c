// The shell end to end: the prompt as it stands on the screen, the order of start-up on
// both sound paths, the graphics set-up, and a keyboard that belongs to the reader alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bios.h"
#include "platform/dos.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;

TEST(StartUpPrompt, StandsCentredAndWaitsForYOrN) {
  ReaderRig rig;
  rig.wait(5).check([&] {
    const std::string title = "\xFE Tarvendel Issue #4 \xFE";
    const std::string indent((80 - title.size()) / 2, ' ');
    EXPECT_EQ(rig.textRow(0), indent + title + std::string(80 - indent.size() - title.size(), ' '));
    EXPECT_EQ(rig.textRow(1), std::string(80, ' '));
    EXPECT_EQ(rig.textRow(2), std::string(80, ' '));
    const std::string question = "Use GUS for the Tarvendel Soundtrack?(Y/N) ";
    EXPECT_EQ(rig.textRow(3), question + std::string(80 - question.size(), ' '));
    EXPECT_EQ(rig.machine().vga().cursorRow(), 3);
    EXPECT_EQ(rig.machine().vga().cursorColumn(), int(question.size()));
  });
  // Keys that are no answer leave it waiting where it was, with nothing printed.
  rig.keys("f1:q:1:space:enter:esc:down", 3).check([&] {
    EXPECT_EQ(rig.machine().vga().cursorRow(), 3);
    EXPECT_EQ(rig.machine().vga().cursorColumn(), 43);
    EXPECT_EQ(rig.textRow(4), std::string(80, ' '));
    EXPECT_FALSE(rig.machine().vga().graphics());
  });
  EXPECT_EQ(rig.run(0).why, pc::RunEnded::Why::HostStop);
}

// Where in the DOS calls a function first appears, or -1.
int firstAt(const std::vector<uint8_t>& calls, uint8_t function) {
  const auto it = std::find(calls.begin(), calls.end(), function);
  return it == calls.end() ? -1 : int(it - calls.begin());
}

TEST(StartUpOrder, HooksTheKeyboardBeforeTheFirstLoadOnBothPaths) {
  struct Case {
    const char* name;
    RigSetup setup;
    std::string answer;
    bool kitDialogue;
  };
  const Case cases[] = {
      {"GUS path", RigSetup{.gusCard = true}, "y", false},
      {"kit path after N", RigSetup{}, "n6", true},
      {"kit path after Y without a card", RigSetup{}, "y6", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig(c.setup);
    rig.recordDosCalls();
    rig.type(c.answer).wait(kSettle).check([&] {
      const std::vector<uint8_t>& calls = rig.dosCalls();
      const std::vector<pc::Regs>& regs = rig.dosCallRegisters();
      // The memory block is shrunk first, to 4B00h paragraphs from the prefix on.
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls[0], 0x4A);
      EXPECT_EQ(regs[0].bx, 0x4B00);
      EXPECT_EQ(regs[0].es, rig.machine().dos().programPsp());
      EXPECT_EQ(calls[1], 0x09);  // the prompt
      EXPECT_EQ(calls[2], 0x0C);  // flush, then read without echo
      EXPECT_EQ(regs[2].al(), 0x07);
      // Get 16h and 9, set 16h and 9, in that order, then open zarnetix.000.
      const int hook = firstAt(calls, 0x35);
      ASSERT_GE(hook, 0);
      const std::vector<uint8_t> hookCalls(calls.begin() + hook, calls.begin() + hook + 5);
      EXPECT_EQ(hookCalls, (std::vector<uint8_t>{0x35, 0x35, 0x25, 0x25, 0x3D}));
      EXPECT_EQ(regs[size_t(hook)].al(), 0x16);
      EXPECT_EQ(regs[size_t(hook) + 1].al(), 0x09);
      EXPECT_EQ(regs[size_t(hook) + 2].al(), 0x16);
      EXPECT_EQ(regs[size_t(hook) + 3].al(), 0x09);
      // On the kit path the dialogue reads its answers through DOS before the hook.
      const bool readBeforeHook = std::any_of(
          calls.begin() + 3, calls.begin() + hook,
          [](uint8_t f) { return f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0C; });
      EXPECT_EQ(readBeforeHook, c.kitDialogue);
      EXPECT_EQ(rig.program().soundBackend, c.kitDialogue ? 0 : 1);
      // Mode 12h with the identity map: colour n shows DAC register n, the border 0.
      EXPECT_TRUE(rig.machine().vga().graphics());
      for (int n = 0; n < 16; ++n) EXPECT_EQ(rig.machine().vga().attribute(n), n);
      EXPECT_EQ(rig.machine().vga().attribute(0x11), 0);
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).code, 0);
  }
}

TEST(KeyboardHook, SystemKeysDoNothingWhileTheReaderRuns) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // as the keyboard sends them, make and break codes
  };
  const Case cases[] = {
      {"Ctrl-Alt-Del", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
      {"Ctrl-Break", {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Ctrl-C", {0x1D, 0x2E, 0xAE, 0x9D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    rig.type("n6").wait(kSettle).check([&] {
      // Nothing but the reader's own handlers is on the keyboard's two vectors.
      EXPECT_NE(rig.machine().vector(0x09).segment, pc::Machine::kBiosSegment);
      EXPECT_NE(rig.machine().vector(0x16).segment, pc::Machine::kBiosSegment);
      for (uint8_t b : c.bytes) rig.machine().keyboard().sendBytes({b});
    });
    rig.wait(20).check([&] {
      EXPECT_EQ(rig.program().state.readerMode, ReaderMode::Menu);
      EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 0));
      EXPECT_FALSE(rig.machine().bios().keyWaiting());
    });
    rig.key("esc");
    const pc::RunEnded end = rig.run(400);
    EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
    EXPECT_EQ(end.code, 0);
  }
  // The same Ctrl-Alt-Del at the prompt, before the hook, reaches the BIOS and reboots.
  ReaderRig rig;
  rig.wait(5).check([&] {
    for (uint8_t b : cases[0].bytes) rig.machine().keyboard().sendBytes({b});
  });
  EXPECT_EQ(rig.run(50).why, pc::RunEnded::Why::Reboot);
}

}  // namespace
}  // namespace tarv::testing
