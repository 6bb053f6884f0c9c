// The keys end to end: what the latch hands to the main loop, handlers that do nothing,
// the way back from an article, wrapping, and the soundtrack keys.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/reader_rig.h"

namespace tarv::testing {
namespace {

constexpr int kSettle = 400;  // frames from the answers to the first menu page
constexpr int kHandler = 70;  // frames any one key's handler takes at most
// These are byte offsets in rows of 80, the same stride indicatorShows steps by. The button spots
// run in the order Left, Right, Up, Down, Esc, Enter, the order of the images in pressedButtons,
// so one index serves both. The key caps F1 to F4 form a two by two block: F2 is 1360 bytes, or 17
// rows, below F1, and F3 is 9 bytes to the right of F1.
constexpr uint32_t kCounterPage = 36474, kCounterPages = 36476;
constexpr uint32_t kButtonSpots[6] = {35202, 35210, 35218, 35226, 35234, 35242};
constexpr uint32_t kKeyCapSpots[4] = {35250, 36610, 35259, 36619};

bool inTitle(ReaderRig& rig) {
  // The title's frames are those in graphics mode before the main screen's composition
  // selects plane 3 for good; its fade-out ends at level 1, the composition at 0.
  return rig.machine().vga().graphics() && rig.program().brightness > 0 &&
         rig.machine().vga().dac(0, 0) != 0;
}

// Each case boots a fresh rig, sends raw keyboard bytes at a chosen moment and reads from the
// current item which byte took effect. The first case shows why the item is enough: 0x48 is Up and
// 0x50 is Down, so acting on Up alone would give item 25 and acting on both would give 0. Only
// Down acting alone gives 1.
TEST(KeyLatch, HandsTheLastByteOfEachPassToTheMainLoop) {
  struct Case {
    const char* name;
    bool duringTitle;            // sent while the title shows, else on the menu page
    std::vector<uint8_t> bytes;  // sent back to back, a millisecond apart
    uint16_t item;               // then the current item...
    ReaderMode mode;             // ...and the mode
  };
  const Case cases[] = {
      {"the last byte of the title reaches the first pass",
       true,
       {0x48, 0x50},
       1,
       ReaderMode::Menu},
      {"a key let go during the title is lost", true, {0x50, 0xD0}, 0, ReaderMode::Menu},
      {"a make code alone", false, {0x50}, 1, ReaderMode::Menu},
      {"pressed and let go between two passes: lost", false, {0x50, 0xD0}, 0, ReaderMode::Menu},
      {"cursor block down: the E0h prefix is ignored", false, {0xE0, 0x50}, 1, ReaderMode::Menu},
      {"keypad Enter acts as Enter", false, {0xE0, 0x1C}, 0, ReaderMode::Article},
      {"a prefix alone does nothing", false, {0xE0}, 0, ReaderMode::Menu},
      {"a byte no key sends does nothing", false, {0xFF}, 0, ReaderMode::Menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    // A case holds one or two bytes; a longer list would match neither branch and send nothing.
    auto send = [&] {
      if (c.bytes.size() == 1) rig.machine().keyboard().sendBytes({c.bytes[0]});
      if (c.bytes.size() == 2) rig.machine().keyboard().sendBytes({c.bytes[0], c.bytes[1]});
    };
    bool sent = false;
    // N declines the GUS and 6 picks no sound in the kit's dialogue, after which the title and the
    // first menu page follow.
    rig.type("n6");
    if (c.duringTitle) {
      // The callback runs on every frame and the title lasts many of them, so the flag limits the
      // case to one send.
      rig.watch([&] {
        if (!sent && inTitle(rig)) {
          sent = true;
          send();
        }
      });
    }
    rig.wait(kSettle).unwatch();
    if (!c.duringTitle) rig.check(send).wait(kHandler);
    rig.check([&] {
      EXPECT_EQ(rig.program().state.currentItem, c.item);
      EXPECT_EQ(rig.program().state.readerMode, c.mode);
      if (c.mode == ReaderMode::Menu) {
        EXPECT_TRUE(rig.pageShown(rig.menuPage(0), c.item));
      } else {
        EXPECT_TRUE(rig.pageShown(ReaderRig::pageOf(rig.article(c.item), 0)));
      }
      // Without this, a case that expects item 0 would also pass if the title was never recognised
      // and no byte went out.
      if (c.duringTitle) {
        EXPECT_TRUE(sent);
      }
      for (uint32_t spot : kButtonSpots) EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, spot));
    });
    // Esc in an article only returns to the menu, so a second one is needed to end the program.
    // The wait lets the first handler finish before the next key arrives.
    if (c.mode == ReaderMode::Article) rig.key("esc").wait(kHandler);
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

// Measures the delay in frames between the end of the first menu page's fade-in and the pressed
// Down button, for a byte latched while the title was still showing.
TEST(KeyLatch, AByteFromTheTitleActsRightAfterTheFirstMenuPage) {
  ReaderRig rig;
  const IssueAssets& a = rig.assets();
  // The recorder has to exist before any key is typed, because the check below counts uploads to
  // colour 14 from the very first one.
  DacRecorder dac(rig.machine());
  bool sent = false;
  int64_t pressedAt = -1;
  rig.type("n6").watch([&] {
    if (!sent && inTitle(rig)) {
      sent = true;
      rig.machine().keyboard().sendBytes({0x50});
    }
    // Image 3 is Down, at 840 bytes an image. Only the first frame that shows it is kept; if none
    // does, pressedAt stays -1 and the comparison fails.
    if (pressedAt < 0 &&
        rig.rectangleShows(a.pressedButtons.subspan(3 * 840, 840), 7, 30, kButtonSpots[3])) {
      pressedAt = int64_t(rig.machine().vga().frameAt(rig.machine().now()));
    }
  });
  rig.wait(kSettle).unwatch().check([&] {
    // The preamble's last upload is the text colours' fade-in to full; the main loop's
    // first pass takes the byte at the next retrace and the button shows at the one after.
    // The first page's fades are the first 32 uploads to colour 14: 16 out, 16 in.
    std::vector<const DacUpload*> text;
    for (const DacUpload& u : dac.uploads) {
      if (u.index == 14) text.push_back(&u);
    }
    // A failed ASSERT returns from the lambda here, so text[31] is never read from a shorter list.
    ASSERT_GE(text.size(), 32u);
    // Offset 90 is 15 steps of 6 bytes, the step that holds the text colours at full. A match
    // confirms that upload 32 really is the end of the fade-in.
    EXPECT_EQ(text[31]->data, std::vector<uint8_t>(a.pulseTable.begin() + 90, a.pulseTable.end()));
    // If the last upload came in frame 500, the byte is taken at 501 and the button must first
    // show at 502.
    EXPECT_EQ(pressedAt, int64_t(text[31]->frame) + 2);
    EXPECT_EQ(rig.program().state.currentItem, 1);
  });
  rig.key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

// Repeats that arrive while a handler is still busy can be overwritten in the latch, so the number
// of moves has only a lower bound. The page check also needs the highlight to stay on menu page 0,
// that is at item 12 or below.
TEST(KeyLatch, AHeldKeyRepeatsItsHandler) {
  ReaderRig rig;
  rig.type("n6").wait(kSettle).down("down").wait(120).up("down").wait(kHandler).check([&] {
    // 500 ms before the first repeat, then 10.9 a second: several moves in two seconds.
    EXPECT_GE(rig.program().state.currentItem, 5);
    EXPECT_TRUE(rig.pageShown(rig.menuPage(0), rig.program().state.currentItem));
  });
  rig.key("esc");
  EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
}

// Planes and DAC exactly as they are now, compared on every later frame.
struct Screen {
  std::array<std::vector<uint8_t>, 4> planes;
  std::vector<uint8_t> dac;
  static Screen of(ReaderRig& rig) {
    Screen s;
    for (int p = 0; p < 4; ++p) {
      const auto plane = rig.machine().vga().plane(p);
      s.planes[p].assign(plane.begin(), plane.end());
    }
    s.dac = rig.dac48();
    return s;
  }
  // The comparison covers every member, so one differing byte in any plane or in the DAC makes two
  // screens unequal.
  bool operator==(const Screen&) const = default;
};

// Comparing only the final screen would miss a button that was pressed and released again, so
// every frame from before the key until after its wait is compared with the snapshot.
TEST(IdleHandlers, ShowNoPressedButtonAndChangeNothing) {
  struct Case {
    const char* name;
    std::string setup;  // keys from the first menu page on
    std::string key;    // the key that must do nothing
  };
  // Left from menu page 0 selects item 13, and seven Downs lead to item 20, which has a single
  // page. The case that visits item 3 first checks that Right goes by the page count of the open
  // article and not by the seven pages of the earlier one.
  const Case cases[] = {
      {"Enter in an article", "enter", "enter"},
      {"Left on an article's first page", "enter", "left"},
      {"Right on an article's last page", "enter:right", "right"},
      {"Right in a one-page article", "left:down:down:down:down:down:down:down:enter", "right"},
      {"Left in a one-page article", "left:down:down:down:down:down:down:down:enter", "left"},
      {"Right in a one-page article opened after a seven-page one",
       "down:down:down:enter:esc:left:down:down:down:down:down:down:down:enter", "right"},
      {"F1 while tune 1 plays", "", "f1"},
      {"F1 while tune 1 plays, in an article", "enter", "f1"},
      {"F4 with the music off", "f4", "f4"},
      {"a letter", "", "a"},
      {"a digit of the top row", "", "5"},
      {"a function key the table does not list", "", "f5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    Screen before;
    ReaderState state;
    int framesChanged = 0, framesWatched = 0;
    rig.type("n6").wait(kSettle);
    if (!c.setup.empty()) rig.keys(c.setup);
    rig.check([&] {
      before = Screen::of(rig);
      state = rig.program().state;
    });
    rig.watch([&] {
      ++framesWatched;
      framesChanged += !(Screen::of(rig) == before);
    });
    rig.key(c.key).wait(30).unwatch().check([&] {
      // Guards against an empty pass: zero changed frames means something only if the watch ran
      // through the whole wait.
      EXPECT_GT(framesWatched, 30);
      EXPECT_EQ(framesChanged, 0);
      const ReaderState& now = rig.program().state;
      EXPECT_EQ(now.readerMode, state.readerMode);
      EXPECT_EQ(now.currentItem, state.currentItem);
      EXPECT_EQ(now.articlePage, state.articlePage);
    });
    // Every setup here that contains "enter" also ends in an article, even the one with an Esc in
    // the middle, so one extra Esc is due. A new case that ends in the menu after a visit to an
    // article would break this rule.
    if (c.setup.find("enter") != std::string::npos) rig.key("esc").wait(kHandler);
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

// Articles can be changed without going through the menu, so the menu page has to follow the
// current item. For example, "left:up:enter:down" goes to 13, back to 12, opens it and moves on to
// 13; Esc must then show page 1, although the article was opened from page 0.
TEST(Navigation, EscFromAnArticleShowsTheMenuPageOfTheLastArticleSeen) {
  struct Case {
    const char* name;
    std::string keys;  // from the first menu page, ending in an article
    uint16_t item;
  };
  const Case cases[] = {
      {"item 0", "enter", 0},
      {"item 12, the last of page 0",
       "down:down:down:down:down:down:down:down:down:down:down:down:enter", 12},
      {"item 13, the first of page 1", "right:enter", 13},
      {"item 20, its one page", "left:down:down:down:down:down:down:down:enter", 20},
      {"item 25 by wrapping in the menu", "up:enter", 25},
      {"down from 12 to 13 in article mode", "left:up:enter:down", 13},
      {"up from 13 to 12 in article mode", "left:enter:up", 12},
      {"up from 0 to 25 in article mode", "enter:up", 25},
      {"down from 25 to 0 in article mode", "up:enter:down", 0},
      {"after turning pages", "down:down:down:enter:right:right:right", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    // The 26 items split into 0 to 12 on page 0 and 13 to 25 on page 1.
    const uint16_t page = c.item >= 13 ? 1 : 0;
    rig.type("n6").wait(kSettle).keys(c.keys).check([&] {
      EXPECT_EQ(rig.program().state.readerMode, ReaderMode::Article);
      EXPECT_EQ(rig.program().state.currentItem, c.item);
    });
    rig.key("esc").wait(kHandler).check([&] {
      const ReaderState& s = rig.program().state;
      EXPECT_EQ(s.readerMode, ReaderMode::Menu);
      EXPECT_EQ(s.currentItem, c.item);
      EXPECT_EQ(s.menuPage, page);
      EXPECT_TRUE(rig.pageShown(rig.menuPage(page), c.item));
      // Pages count from 0 but the counter shows them from 1, so item 20 on page 1 gives the digit
      // '2'.
      EXPECT_EQ(rig.counterDigit(kCounterPage), '1' + page);
      EXPECT_EQ(rig.counterDigit(kCounterPages), '2');
      EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kButtonSpots[4]));
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

TEST(Navigation, UpAndDownWrapAtTheEndsOfTheMenu) {
  struct Case {
    const char* name;
    std::string keys;
    uint16_t item, page;
  };
  // "left:up" is the short way to item 12: Left selects 13 and Up steps back across the page
  // border. Likewise "up:up" wraps from 0 to 25 and then reaches 24.
  const Case cases[] = {
      {"up on 0 selects 25 on page 1", "up", 25, 1},
      {"down on 25 selects 0 on page 0", "up:down", 0, 0},
      {"down on 24 stays on page 1", "up:up:down", 25, 1},
      {"down from 12 to 13 turns the page", "left:up:down", 13, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    rig.type("n6").wait(kSettle).keys(c.keys).check([&] {
      const ReaderState& s = rig.program().state;
      EXPECT_EQ(s.currentItem, c.item);
      EXPECT_EQ(s.menuPage, c.page);
      EXPECT_TRUE(rig.pageShown(rig.menuPage(c.page), c.item));
      EXPECT_EQ(rig.counterDigit(kCounterPage), '1' + c.page);
    });
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

TEST(Navigation, RedrawsOnlyWhatChangesAndHoldsTheButtonMeanwhile) {
  // Frames a button shows pressed: its own retrace, then what the handler waits for (16 +
  // 16 frames of text fades for a page, 10 frames of pause), up to the release's retrace.
  struct Case {
    const char* name;
    std::string setup;
    std::string key;
    int button;  // Left, Right, Up, Down, Esc, Enter
    int textUploads;
    int framesPressed;
    bool inArticleAfter;
  };
  // The frame counts are sums: 1 + 10 = 11 for a highlight move with its pause, 1 + 32 = 33 for a
  // page drawn with both fades, and 1 + 32 + 10 = 43 for Enter, which does both.
  const Case cases[] = {
      {"menu: Down within a page moves the highlight only", "", "down", 3, 0, 11, false},
      {"menu: Up within a page", "down:down", "up", 2, 0, 11, false},
      {"menu: Down from 12 to 13 draws page 1", "left:up", "down", 3, 32, 33, false},
      {"menu: Up from 13 to 12 draws page 0", "left", "up", 2, 32, 33, false},
      {"menu: Up from 0 wraps to page 1", "", "up", 2, 32, 33, false},
      {"menu: Right", "", "right", 1, 32, 33, false},
      {"menu: Left", "", "left", 0, 32, 33, false},
      {"menu: Enter opens the article, then pauses", "", "enter", 5, 32, 43, true},
      {"article: Right turns the page", "enter", "right", 1, 32, 33, true},
      {"article: Left turns it back", "enter:right", "left", 0, 32, 33, true},
      {"article: Down opens the next article", "enter", "down", 3, 32, 33, true},
      {"article: Esc draws the menu page", "enter", "esc", 4, 32, 33, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    const IssueAssets& a = rig.assets();
    // Filled only once the setup keys are done, so the uploads of the start-up and of the setup
    // pages stay out of the counts.
    std::optional<DacRecorder> dac;
    int pressed = 0;
    rig.type("n6").wait(kSettle);
    if (!c.setup.empty()) rig.keys(c.setup);
    rig.check([&] { dac.emplace(rig.machine()); });
    rig.watch([&] {
      pressed += rig.rectangleShows(a.pressedButtons.subspan(size_t(c.button) * 840, 840), 7, 30,
                                    kButtonSpots[c.button]);
    });
    rig.key(c.key).wait(kHandler).unwatch().check([&] {
      int textUploads = 0;
      for (const DacUpload& u : dac->uploads) {
        textUploads += u.index == 14;
        EXPECT_TRUE(u.atRetraceStart);  // colours change between frames, never in one
      }
      EXPECT_EQ(textUploads, c.textUploads);
      EXPECT_EQ(dac->uploads.size(), size_t(c.textUploads));  // no other colour changes
      // Map mask 8 is bit 3 alone: after the handler, writes still go to plane 3 only.
      EXPECT_EQ(rig.machine().vga().mapMask(), 8);
      EXPECT_EQ(pressed, c.framesPressed);
      EXPECT_TRUE(rig.rectangleShowsFrame(7, 30, kButtonSpots[c.button]));
      dac.reset();
    });
    // The setup cannot decide this, as the last case starts in an article and ends in the menu.
    if (c.inArticleAfter) rig.key("esc").wait(kHandler);
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

// Compares nine rows of the indicator in plane 3 with nine chosen lines of a 16-line font glyph; a
// space uses lines two higher than a digit does. For '2' (code 50), row 7 at offset 36236 must
// equal font byte 50 * 16 + 10 = 810.
bool indicatorShows(ReaderRig& rig, uint8_t code) {
  const auto font = rig.assets().font;
  const int digit[9] = {2, 3, 4, 5, 6, 7, 8, 10, 11};
  const int blank[9] = {0, 1, 2, 3, 4, 5, 6, 8, 9};
  for (int i = 0; i < 9; ++i) {
    const int line = code == 0x20 ? blank[i] : digit[i];
    if (rig.planeByte(3, 35676 + uint32_t(i) * 80) != font[code * 16 + line]) return false;
  }
  return true;
}

TEST(SoundtrackKeys, EachKeyShowsItsCapWhileTheTuneChanges) {
  struct Case {
    const char* name;
    std::string setup;
    std::string key;
    int cap;        // 1 to 4
    uint8_t slot;   // TuneSlot afterwards
    uint8_t digit;  // the indicator afterwards
  };
  // Slot 0 stands for no tune, which is why both F4 cases expect it together with a blank
  // indicator.
  const Case cases[] = {
      {"F2 while tune 1 plays", "", "f2", 2, 2, '2'},
      {"F3 while tune 1 plays", "", "f3", 3, 3, '3'},
      {"F1 after F2", "f2", "f1", 1, 1, '1'},
      {"F4 while tune 1 plays", "", "f4", 4, 0, ' '},
      {"F4 while tune 3 plays", "f3", "f4", 4, 0, ' '},
      {"F1 after F4", "f4", "f1", 1, 1, '1'},
      {"F2 in an article", "enter", "f2", 2, 2, '2'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRig rig;
    const IssueAssets& a = rig.assets();
    int framesPressed = 0;
    rig.type("n6").wait(kSettle);
    if (!c.setup.empty()) rig.keys(c.setup);
    // Caps are numbered from 1 but the images and spots from 0, hence the minus one; an image
    // takes 104 bytes.
    rig.watch([&] {
      framesPressed += rig.rectangleShows(a.keyCapImages.subspan(size_t(c.cap - 1) * 104, 104), 2,
                                          13, kKeyCapSpots[c.cap - 1]);
    });
    rig.key(c.key).wait(20).unwatch().check([&] {
      EXPECT_GE(framesPressed, 1);
      EXPECT_EQ(rig.program().tuneSlot, c.slot);
      EXPECT_EQ(rig.program().musicOn, c.slot != 0);
      EXPECT_TRUE(indicatorShows(rig, c.digit));
      // Released again, and no other cap was touched.
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(rig.rectangleShowsFrame(2, 13, kKeyCapSpots[k]));
    });
    if (c.setup == "enter") rig.key("esc").wait(kHandler);
    rig.key("esc");
    EXPECT_EQ(rig.run(400).why, pc::RunEnded::Why::Exit);
  }
}

}  // namespace
}  // namespace tarv::testing
