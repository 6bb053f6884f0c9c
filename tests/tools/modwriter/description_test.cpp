// Text descriptions give the same files as the builders they stand for.
#include "tools/modwriter/description.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"

namespace {

using modwriter::buildFromDescription;

// Runs text descriptions through buildFromDescription and holds the resulting bytes against a
// ModBuilder or MtmBuilder filled by hand with the same content. Since whole files are compared, a
// default or parsing rule that differs between the two shows up as a byte mismatch. The later
// tests feed faulty text and check that the message starts with the number of the offending line,
// then that out-of-range values are refused with the expected wording while the largest accepted
// ones still pass.
TEST(Description, ModGivesTheBuildersBytes) {
  // The '#' inside the note C#2 must survive, while the one after the title's spaces starts a
  // comment and is cut off with those spaces. Numbers may be decimal or hex, so the order entry
  // 0x1 equals 1.
  const std::vector<uint8_t> described = buildFromDescription(R"(
    # a small fixture
    mod 6CHN
    title two rows  # trailing comment
    sample 1 lead volume=40 name=the lead
    sample 3 hihat note=B-3
    order 0 1 0x1
    cell 0 0 5 C#2 01 A0F
    cell 1 63 0 --- .. F7D
    poke 951 0x10
  )");
  using namespace modwriter;
  ModBuilder m("6CHN");
  m.title("two rows");
  m.sample(1, synth::modSample(synth::lead(), 40, "the lead"));
  // The text gives sample 3 no volume, so 64 is the default. B-3 is note 35, (3 - 1) * 12 + 11,
  // and sets the rate the drum is synthesised at.
  m.sample(3, synth::modSample(synth::hihat(synth::rateOfNote(35)), 64, ""));
  m.order({0, 1, 1});
  m.cell(0, 0, 5, "C#2 01 A0F");
  m.cell(1, 63, 0, "--- .. F7D");
  m.poke(951, 0x10);
  EXPECT_EQ(described, m.bytes());
}

TEST(Description, MtmAndTheOtherModLayouts) {
  using namespace modwriter;
  MtmBuilder t(2);
  // Without note= and volume= the kick is made at the rate of note 24, which is C-3, with volume
  // 64.
  t.sample(2, synth::mtmSample(synth::kick(synth::rateOfNote(24)), 64, "kick"));
  t.order({0});
  t.cell(0, 4, 1, "C-3 02 ...");
  // Successive comment lines gather into one list in the order written. The first ends in \r\n in
  // the text, so its carriage return must not reach the file.
  t.comment({"first", "Licence: see the project's LICENSE, MIT"});
  EXPECT_EQ(buildFromDescription("mtm 2\nsample 2 kick name=kick\norder 0\n"
                                 "cell 0 4 1 C-3 02\ncomment first\r\n"
                                 "comment Licence: see the project's LICENSE, MIT\n"),
            t.bytes());

  ModBuilder wide("32CH", 32);
  wide.order({0});
  EXPECT_EQ(buildFromDescription("mod 32CH 32\norder 0"), wide.bytes());
  ModBuilder old(ModBuilder::kNoSignature);
  old.order({0});
  EXPECT_EQ(buildFromDescription("mod none\norder 0"), old.bytes());
}

TEST(Description, NamesTheLineOfAnError) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"order 0", "line 1"},
      {"mod M.K.\nmod M.K.", "line 2"},
      {"mod M.K.\n\nsample 1 violin", "line 3"},
      {"mod M.K.\ncell 0 0 0 H-2 01", "line 2"},
      {"mod M.K.\ncell 0 64 0 C-2 01", "line 2"},
      {"mod M.K.\norder 0 1x", "line 2"},
      {"mod M.K.\ncomment hello", "line 2"},
      {"mtm\nsample 1 pad loud", "line 2"},
      {"mtm\nfrobnicate", "line 2"},
      {"mod M.K.\npoke 10", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      buildFromDescription(c.text);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // rfind with position 0 matches only at the start, so the message has to open with the line
      // number rather than merely contain it.
      EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(buildFromDescription("# nothing but a comment"), std::invalid_argument);
}

// Every place and count is checked before it is narrowed to its field: a number that wrapped
// would write outside the module (poke -1), grow it without bound (poke 4294967295) or land
// somewhere else (pattern 2^32 is pattern 0).
TEST(Description, RefusesPlacesAndCountsOutsideTheirFields) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Several numbers are chosen to look valid once cut to 32 bits: 4294967300 would become 4
  // channels and 4294967297 would become 1.
  const Case cases[] = {
      {"mod M.K.\norder 0\npoke -1 1", "line 3: the offset must be 0 or more, not -1"},
      {"mod M.K.\npoke 4294967295 1\norder 0", "line 2: poke offset 4294967295 is past the"},
      {"mod M.K.\norder 0\npoke 999999999999 1", "line 3: poke offset 999999999999 is past"},
      {"mod M.K.\norder 0\npoke 2108 1",
       "line 3: poke offset 2108 is past the module's end "
       "(2108 bytes)"},
      {"mod M.K.\norder 0\npoke 0 256", "line 3: the value must be 0 to 255, not 256"},
      {"mod M.K.\ncell 4294967296 0 0 C-2 01", "line 2: the pattern must be 0 to 255"},
      {"mod M.K.\ncell 256 0 0 C-2 01", "line 2: the pattern must be 0 to 255, not 256"},
      {"mod M.K.\ncell 0 -1 0 C-2 01", "line 2: the row must be 0 to 63, not -1"},
      {"mod M.K.\ncell 0 0 4 C-2 01", "line 2: the channel must be 0 to 3, not 4"},
      {"mtm 2\ncell 0 0 4294967296 C-2 01", "line 2: the channel must be 0 to 1"},
      {"mod 32CH 4294967300", "line 1: the channel count must be 1 to 32"},
      {"mtm 0", "line 1: the channel count must be 1 to 32, not 0"},
      {"mtm 4294967297", "line 1: the channel count must be 1 to 32"},
      {"mod M.K.\nsample 4294967297 pad", "line 2: the sample number must be 1 to 255"},
      {"mod M.K.\nsample 1 pad volume=65", "line 2: the volume must be 0 to 64, not 65"},
      {"mod M.K.\norder 0 256", "line 2: an order entry must be 0 to 255, not 256"},
      {"mod M.K.\norder -1", "line 2: an order entry must be 0 to 255, not -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      buildFromDescription(c.text);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
  // The last byte of the file is in it.
  const std::vector<uint8_t> poked = buildFromDescription("mod M.K.\norder 0\npoke 2107 7");
  // One pattern of four channels takes 64 * 4 * 4 = 1024 bytes after a 1084-byte header, 2108 in
  // all, so 2107 is the last offset a poke may use.
  ASSERT_EQ(poked.size(), 2108u);
  EXPECT_EQ(poked.back(), 7);
  // An MTM comment's length is a 16-bit count of bytes, 40 a line.
  std::string comment = "mtm 1\norder 0\n";
  // 1638 lines take 65520 bytes, which fits in 16 bits; one more makes 65560, past 65535.
  for (int i = 0; i < 1638; ++i) comment += "comment x\n";
  EXPECT_NO_THROW(buildFromDescription(comment));
  comment += "comment one too many\n";
  try {
    buildFromDescription(comment);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("line 1641: an MTM comment holds at most 1638", 0), 0u)
        << e.what();
  }
}

}  // namespace
