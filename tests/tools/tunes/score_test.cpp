// The score notation the tunes are written in.
#include "tools/tunes/score.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using modwriter::Cell;
using modwriter::parseCell;
using tunes::Score;

// Checks how short text becomes pattern cells: each test fills its own Score and reads cells back,
// mostly as formatted text. Cells are read by pattern, row and channel, while the writing calls
// take pattern, then channel. The later tests build on lane: echo copies cells it has written, and
// effectsUsed scans them through the order list.
TEST(Score, LaneTokensBecomeCellsAtTheirRows) {
  Score s(2);
  // Step 2 from row 4: the bar line takes no row, so D#2, the third token, lands on 4 + 2 * 2 = 8.
  // A plain note takes instrument 05, @.. leaves it blank and @g takes the last argument, 09.
  tunes::lane(s, 0, 1, 0x05, "C-2 . | D#2@07 E-2@../304 /A02 ^ F-2@g", 2, 4, 0x09);
  struct Case {
    int row;
    const char* cell;
  };
  const Case cases[] = {{4, "C-2 05 ..."},  {6, "--- .. ..."},  {8, "D#2 07 ..."},
                        {10, "E-2 .. 304"}, {12, "--- .. A02"}, {14, "--- .. C00"},
                        {16, "F-2 09 ..."}, {18, "--- .. ..."}};
  for (const Case& c : cases) {
    EXPECT_EQ(modwriter::formatCell(s.at(0, c.row, 1)), c.cell) << "row " << c.row;
  }
  EXPECT_TRUE(s.at(0, 4, 0).empty());
  // @g needs the last argument, which is left out here.
  EXPECT_THROW(tunes::lane(s, 0, 0, 1, "C-2@g"), std::invalid_argument);
  // The second note would fall on row 32 + 32 = 64, past the last row, 63.
  EXPECT_THROW(tunes::lane(s, 0, 0, 1, "C-2 C-2", 32, 32), std::out_of_range);
}

TEST(Score, DrumTextOfOneBarRepeatsOverThePattern) {
  Score s(1);
  const tunes::Kit kit = {{'k', parseCell("C-3 01 ...")}, {'s', parseCell("C-3 02 C20")}};
  // Sixteen steps, spaces and bar line not counted, so the third k falls on row 10 of each bar.
  tunes::drums(s, 0, 0, kit, "k...s... | k.k.s...");
  for (int bar = 0; bar < 4; ++bar) {
    EXPECT_EQ(s.at(0, bar * 16, 0).instrument, 1);
    EXPECT_EQ(s.at(0, bar * 16 + 4, 0).param, 0x20);
    EXPECT_EQ(s.at(0, bar * 16 + 10, 0).instrument, 1);
    EXPECT_TRUE(s.at(0, bar * 16 + 1, 0).empty());
  }
  EXPECT_THROW(tunes::drums(s, 0, 0, kit, "x"), std::invalid_argument);
}

TEST(Score, BassFollowsTheChordsRootsFifthsAndThirds) {
  Score s(1);
  const std::vector<tunes::Chord> bars = {tunes::chord("A-1", {"A-2", "C-3", "E-3"}),
                                          tunes::chord("A-3", {"C-3", "E-3"}),
                                          tunes::chord("B-3", {"D#3", "F#3"})};
  tunes::bassLine(s, 0, 0, 3, bars, "ROFT^...........");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 0, 0)), "A-1 03 ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 1, 0)), "A-2 03 ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 2, 0)), "E-2 03 ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 3, 0)), "C-2 03 ...");  // minor third
  EXPECT_EQ(modwriter::formatCell(s.at(0, 4, 0)), "--- .. C00");
  // Notes above B-3 fold down an octave; chord tones below the root still tell the third.
  EXPECT_EQ(modwriter::formatCell(s.at(0, 17, 0)), "A-3 03 ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 19, 0)), "C-3 03 ...");
  // B-3 plus a major third, four semitones, passes B-3 and folds to D#3.
  EXPECT_EQ(modwriter::formatCell(s.at(0, 35, 0)), "D#3 03 ...");
}

TEST(Score, EchoRepeatsNotesLaterButNotTheSongsJumps) {
  Score s(2);
  tunes::lane(s, 0, 0, 1, "C-2/A02 D-2/F7D /B01 E-2/E60 F-2/D00 G-2/E23");
  tunes::lane(s, 0, 0, 2, "A-2", 1, 62);
  // Row r of channel 0 goes to row r + 3 of channel 1, with instrument 1 replaced by 11, shown as
  // 0B. A02 and E23 travel along; F7D, B01, E60 and D00 are dropped.
  tunes::echo(s, 0, 0, 1, 3, {{1, 11}});
  EXPECT_EQ(modwriter::formatCell(s.at(0, 3, 1)), "C-2 0B A02");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 4, 1)), "D-2 0B ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 5, 1)), "--- .. ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 6, 1)), "E-2 0B ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 7, 1)), "F-2 0B ...");
  EXPECT_EQ(modwriter::formatCell(s.at(0, 8, 1)), "G-2 0B E23");
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(s.at(0, row, 1).empty());
  EXPECT_TRUE(s.at(0, 63, 1).empty());  // row 62's note would land past the pattern
}

TEST(Score, EffectsUsedNamesOnlyThePatternsPlayed) {
  Score s(1);
  tunes::lane(s, 0, 0, 1, "C-2 C-2/037 /F06 /F7D /E62");
  tunes::lane(s, 1, 0, 1, "/B00");
  // Pattern 1 stays out of the order, so its B00 must not be listed.
  s.order = {0};
  EXPECT_EQ(tunes::effectsUsed(s), (std::vector<std::string>{"0", "E6", "Fspeed", "Ftempo"}));
}

}  // namespace
