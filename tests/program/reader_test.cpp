#include <gtest/gtest.h>

#include "gusplayer/playerstate.h"
#include "platform/bios.h"
#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;  // frames from the answer to the first menu page
constexpr int kHandler = 70;  // frames any one key's handler takes at most
constexpr uint32_t kEnterSpot = 35242, kUpSpot = 35218, kRightSpot = 35210, kLeftSpot = 35202;
constexpr uint32_t kF2Cap = 36610, kF4Cap = 36619;

TEST(ReaderJourney, MenuArticlesPagesAndTheEnd) {
  ReaderRig rig;
  Tarvendel& p = rig.program();
  const IssueAssets& a = rig.assets();
  const auto first = rig.article(0);
  const auto longest = rig.article(3);
  rig.type("xn")  // a key that is no answer is ignored
      .type("6")  // the kit's dialogue: no sound
      .wait(kSettle)
      .check([&] {
        EXPECT_EQ(p.soundBackend, 0);
        EXPECT_TRUE(rig.machine().vga().graphics());
        EXPECT_EQ(p.state.readerMode, ReaderMode::Menu);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 0));
        EXPECT_EQ(rig.counterDigit(36474), '1');
        EXPECT_EQ(rig.counterDigit(36476), '2');
        // The main screen is faded in: colours as stored, text colours at full.
        for (int c = 0; c < 14; ++c) {
          EXPECT_EQ(rig.machine().vga().dac(c, 0), a.mainPalette[c * 3]) << "colour " << c;
        }
        EXPECT_EQ(rig.machine().vga().dac(14, 1), a.pulseTable[15 * 6 + 1]);
        EXPECT_EQ(p.brightness, 33);
      })
      .key("down")
      .wait(5)
      .check([&] {
        EXPECT_TRUE(rig.rectangleShows(a.pressedButtons.subspan(3 * 840, 840), 7, 30, 35226));
      })
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.currentItem, 1);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 1));
        EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, 35226));
      })
      .key("up")
      .wait(kHandler)
      .key("enter")
      .wait(10)
      .check([&] {
        EXPECT_TRUE(rig.rectangleShows(a.pressedButtons.subspan(5 * 840, 840), 7, 30, kEnterSpot));
      })
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.readerMode, ReaderMode::Article);
        EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(first, 0)));
        EXPECT_EQ(rig.counterDigit(36474), '1');
        EXPECT_EQ(rig.counterDigit(36476), '1' + a.articleLastPage[0]);
        EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kEnterSpot));
      })
      .key("enter")  // nothing in article mode, and no pressed button
      .wait(2)
      .check([&] { EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kEnterSpot)); })
      .wait(kHandler)
      .key("left")  // nothing on the first page
      .wait(2)
      .check([&] { EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kLeftSpot)); })
      .wait(kHandler)
      .key("kp6")  // the keypad's 6 turns the page like the cursor block's right
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.articlePage, 1);
        EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(first, 1)));
        EXPECT_EQ(rig.counterDigit(36474), '2');
      })
      .key("down")
      .wait(kHandler)
      .key("down")
      .wait(kHandler)
      .key("down")
      .wait(kHandler)
      .check([&] {  // Down in article mode opens the next articles, at their first page
        EXPECT_EQ(p.state.currentItem, 3);
        EXPECT_EQ(p.state.articlePage, 0);
        EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(longest, 0)));
        EXPECT_EQ(rig.counterDigit(36476), '7');
      })
      .key("up")
      .wait(kHandler)
      .key("up")
      .wait(kHandler)
      .key("up")
      .wait(kHandler)
      .key("up")
      .wait(kHandler)
      .check([&] {  // from item 0 up wraps to the last article, on menu page 1
        EXPECT_EQ(p.state.currentItem, 25);
        EXPECT_EQ(p.state.menuPage, 1);
        EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(rig.article(25), 0)));
      })
      .key("esc")
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.readerMode, ReaderMode::Menu);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(1), 25));
        EXPECT_EQ(rig.counterDigit(36474), '2');
        EXPECT_EQ(rig.counterDigit(36476), '2');
      })
      .key("right")
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.currentItem, 0);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 0));
      })
      .key("left")
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.currentItem, 13);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(1), 13));
        EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kRightSpot));
      })
      .key("up")  // 13 to 12 crosses back to page 0
      .wait(kHandler)
      .check([&] {
        EXPECT_EQ(p.state.menuPage, 0);
        EXPECT_TRUE(rig.pageShown(rig.menuPage(0), 12));
        EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kUpSpot));
      })
      .key("esc");
  const pc::RunEnded end = rig.run(400);
  EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
  EXPECT_EQ(end.code, 0);
  // The farewell screen on rows 0 to 12, row 13 blank, the cursor on row 14.
  for (int i = 0; i < 2080; ++i) {
    ASSERT_EQ(rig.machine().peek8(0xB8000 + i), a.farewellScreen[i]) << "byte " << i;
  }
  EXPECT_EQ(rig.textRow(13), std::string(80, ' '));
  EXPECT_EQ(rig.machine().vga().cursorRow(), 14);
  EXPECT_EQ(rig.machine().vga().cursorColumn(), 0);
  // The keyboard vectors are the BIOS's again.
  EXPECT_EQ(rig.machine().vector(0x09), p.savedKeyboardVectors[1]);
  EXPECT_EQ(rig.machine().vector(0x16), p.savedKeyboardVectors[0]);
  EXPECT_EQ(rig.machine().vector(0x09).segment, pc::Machine::kBiosSegment);
}

TEST(ReaderSoundtrack, TuneKeysAndMusicOff) {
  ReaderRig rig;
  Tarvendel& p = rig.program();
  const IssueAssets& a = rig.assets();
  auto indicatorShows = [&](uint8_t code) {
    const int lines[9] = {2, 3, 4, 5, 6, 7, 8, 10, 11};
    const int blank[9] = {0, 1, 2, 3, 4, 5, 6, 8, 9};
    for (int i = 0; i < 9; ++i) {
      const int glyphLine = code == 0x20 ? blank[i] : lines[i];
      if (rig.planeByte(3, 35676 + i * 80) != a.font[code * 16 + glyphLine]) return false;
    }
    return true;
  };
  rig.type("n6")
      .wait(kSettle)
      .check([&] { EXPECT_TRUE(indicatorShows('1')); })
      .key("f1")  // the tune that plays: nothing, no key cap
      .wait(2)
      .check([&] { EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, 35250)); })
      .wait(10)
      .down("f2")  // shown pressed on the frame after the main loop took the key
      .wait(2)
      .check(
          [&] { EXPECT_TRUE(rig.rectangleShows(a.keyCapImages.subspan(104, 104), 2, 13, kF2Cap)); })
      .up("f2")
      .wait(20)
      .check([&] {
        EXPECT_EQ(p.tuneSlot, 2);
        EXPECT_EQ(p.musicOn, 1);
        EXPECT_TRUE(indicatorShows('2'));
        EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, kF2Cap));
      })
      .key("f4")
      .wait(20)
      .check([&] {
        EXPECT_EQ(p.tuneSlot, 0);
        EXPECT_EQ(p.musicOn, 0);
        EXPECT_TRUE(indicatorShows(0x20));
        EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, kF4Cap));
        EXPECT_EQ(rig.machine().vector(0x08).segment, pc::Machine::kBiosSegment);
      })
      .key("f4")  // music already off: nothing at all
      .wait(2)
      .check([&] { EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, kF4Cap)); })
      .wait(20)
      .key("f3")
      .wait(20)
      .check([&] {
        EXPECT_EQ(p.tuneSlot, 3);
        EXPECT_TRUE(indicatorShows('3'));
        EXPECT_NE(rig.machine().vector(0x08).segment, pc::Machine::kBiosSegment);
      })
      .key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

// On either backend a switch to a tune whose file is missing starts nothing: the music is
// off, the timer is the BIOS's, and the next key tries again; a tune that is there plays.
TEST(ReaderSoundtrack, AFailedSwitchStartsNothingAndShowsTheMusicOff) {
  struct Case {
    const char* name;
    bool gusCard;
    const char* answer;  // to the prompt (and the kit's dialogue)
  };
  for (const Case& c : {Case{"the kit", false, "n6"}, Case{"the GUS player", true, "y"}}) {
    SCOPED_TRACE(c.name);
    ReaderRig rig(RigSetup{.tunes = {0, 1}, .gusCard = c.gusCard});  // zarnetix.002 is missing
    Tarvendel& p = rig.program();
    const GusPlayerState& player = rig.gus().state();
    auto timerIsTheBios = [&] {
      return rig.machine().vector(0x08).segment == pc::Machine::kBiosSegment;
    };
    rig.type(c.answer).wait(kSettle).key("f3").wait(20).check([&] {
      EXPECT_EQ(p.tuneSlot, 0);
      EXPECT_EQ(p.musicOn, 0);
      EXPECT_TRUE(timerIsTheBios());
      EXPECT_EQ(player.song.patternStorage, 0);
    });
    rig.key("f3").wait(20).check([&] {  // tried again, since no tune is on
      EXPECT_EQ(p.tuneSlot, 0);
      EXPECT_TRUE(timerIsTheBios());
    });
    rig.key("f2").wait(20).check([&] {
      EXPECT_EQ(p.tuneSlot, 2);
      EXPECT_EQ(p.musicOn, 1);
      EXPECT_FALSE(timerIsTheBios());
      if (c.gusCard) {
        EXPECT_EQ(rig.machine().vector(0x08), player.timerHandler);
        EXPECT_EQ(player.channels[0].period, 339);
      }
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
    EXPECT_TRUE(timerIsTheBios());
  }
}

TEST(ReaderStartUp, PromptAnswersInEitherCase) {
  for (const bool shifted : {false, true}) {
    ReaderRig rig;
    rig.type("q1").wait(10).check([&] {  // no answers: the prompt waits on
      EXPECT_NE(rig.textRow(3).find("Use GUS for the Tarvendel Soundtrack?(Y/N) "),
                std::string::npos);
      EXPECT_EQ(rig.textRow(4), std::string(80, ' '));
    });
    if (shifted) rig.down("lshift");
    rig.type("n");
    if (shifted) rig.up("lshift");
    rig.type("6").wait(kSettle).check([&] {
      EXPECT_TRUE(rig.everInGraphics());
      EXPECT_EQ(rig.program().soundBackend, 0);
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).code, 0) << "shifted " << shifted;
  }
}

TEST(ReaderStartUp, TypeAheadIsFlushedBeforeTheAnswer) {
  ReaderRig rig;
  // An 'n' typed before the program starts sits in the type-ahead buffer...
  rig.machine().keyboard().press(*pc::keyByName("n"));
  rig.machine().keyboard().release(*pc::keyByName("n"));
  rig.machine().waitUntil(rig.machine().now() + 50 * pc::kPicosPerMilli);
  ASSERT_TRUE(rig.machine().bios().keyWaiting());
  // ...and does not answer the prompt.
  rig.wait(30).check([&] { EXPECT_NE(rig.textRow(3).find("(Y/N)"), std::string::npos); });
  rig.wait(10).check([&] {
    for (int row = 0; row < 5; ++row)
      EXPECT_EQ(rig.textRow(row).find("SOUND SETUP"), std::string::npos);
  });
  EXPECT_EQ(rig.run(0).why, pc::RunEnded::Why::HostStop);
}

TEST(ReaderStartUp, YesWithoutACardTakesTheKitPath) {
  ReaderRig rig;
  // The GUS player's lines stand until the kit's mode set has cleared the screen: at least
  // one frame shows them.
  int linesShown = 0;
  rig.watch([&] {
    linesShown += rig.textRow(3).find("GUS Module Player") != std::string::npos &&
                  rig.textRow(1).find("SOUND SETUP") == std::string::npos;
  });
  rig.type("y").wait(5).unwatch().check([&] {
    EXPECT_GE(linesShown, 1);
    EXPECT_EQ(rig.program().soundBackend, 0);
    EXPECT_NE(rig.textRow(1).find("SOUND SETUP"), std::string::npos);
  });
  EXPECT_EQ(rig.run(0).why, pc::RunEnded::Why::HostStop);
}

TEST(ReaderStartUp, AMissingFirstTuneEndsWithTheMessage) {
  ReaderRig rig({1, 2});
  rig.key("n").wait(2).down("6");  // the program ends on this answer
  const pc::RunEnded end = rig.run(200);
  EXPECT_EQ(end.why, pc::RunEnded::Why::Exit);
  EXPECT_EQ(end.code, 0);
  EXPECT_FALSE(rig.everInGraphics());
  EXPECT_EQ(rig.machine().bios().bellCount(), 1);
  EXPECT_EQ(rig.textRow(2).substr(0, 16), "Module Not Found");
  EXPECT_EQ(rig.machine().vector(0x09).segment, pc::Machine::kBiosSegment);
}

}  // namespace
}  // namespace tarv::testing
