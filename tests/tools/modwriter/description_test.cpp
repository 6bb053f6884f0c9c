// Text descriptions give the same files as the builders they stand for.
#include "tools/modwriter/description.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"

namespace {

using modwriter::buildFromDescription;

TEST(Description, ModGivesTheBuildersBytes) {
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
  t.sample(2, synth::mtmSample(synth::kick(synth::rateOfNote(24)), 64, "kick"));
  t.order({0});
  t.cell(0, 4, 1, "C-3 02 ...");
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
      EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(buildFromDescription("# nothing but a comment"), std::invalid_argument);
}

}  // namespace
