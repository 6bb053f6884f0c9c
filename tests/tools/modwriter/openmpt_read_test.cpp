// libopenmpt, a reader we did not write, reads what the writer writes as we meant it.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"

namespace {

using modwriter::ModBuilder;
using modwriter::MtmBuilder;
using openmpt::module;

std::vector<int8_t> square(int cycle, int cycles) {
  std::vector<int8_t> out;
  for (int i = 0; i < cycle * cycles; ++i) out.push_back((i % cycle) < cycle / 2 ? 100 : -100);
  return out;
}

// openmpt numbers notes from 1 = C-0; its C-4 is the MOD period 856.
int mptNote(const module& m, int pattern, int row, int channel) {
  return m.get_pattern_row_channel_command(pattern, row, channel, module::command_note);
}

// The writer lays out every signature alike, 64 rows of all channels, as our reader reads
// them. openmpt reads the two StarTrekker signatures as that tracker wrote them: "FLT8" as
// pairs of four-channel patterns, and "FLT4"/"FLT8" effect F as speed only.
TEST(OpenmptReadsMod, EverySignatureWithItsChannelsCellsAndSamples) {
  struct Case {
    const char* signature;
    int channels;
    bool rowsOfAllChannels;
    bool tempoCommand;
  };
  const Case cases[] = {{"M.K.", 4, true, true}, {"FLT4", 4, true, false},
                        {"6CHN", 6, true, true}, {"8CHN", 8, true, true},
                        {"OCTA", 8, true, true}, {"FLT8", 8, false, false},
                        {"16CH", 16, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    ModBuilder m(c.signature);
    m.title("fixture");
    m.sample(
        1,
        {.data = square(32, 64), .volume = 50, .loopStart = 0, .loopLength = 64, .name = "square"});
    m.sample(2, {.data = square(16, 8), .volume = 64, .name = "blip"});
    m.order({0, 1});
    m.cell(0, 0, 0, "C-1 01 A0F");
    m.cell(0, 1, c.channels - 1, "B-3 02 C20");
    m.cell(1, 63, 1, "C-2 .. F7D");
    const std::vector<uint8_t> bytes = m.bytes();
    module mod(bytes);
    EXPECT_EQ(mod.get_metadata("type"), "mod");
    EXPECT_EQ(mod.get_metadata("title"), "fixture");
    EXPECT_EQ(mod.get_num_channels(), c.channels);
    EXPECT_EQ(mod.get_num_orders(), 2);
    EXPECT_EQ(mod.get_num_patterns(), 2);
    EXPECT_EQ(mod.get_sample_names().at(0), "square");

    EXPECT_EQ(mptNote(mod, 0, 0, 0), 49);  // C-4 in openmpt's numbering
    EXPECT_EQ(mod.format_pattern_row_channel_command(0, 0, 0, module::command_effect), "A");
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, module::command_parameter), 0x0F);
    if (!c.rowsOfAllChannels) continue;
    EXPECT_EQ(mptNote(mod, 0, 1, c.channels - 1), 49 + 35);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 1, c.channels - 1, module::command_instrument),
              2);
    EXPECT_EQ(mptNote(mod, 1, 63, 1), 49 + 12);
    if (c.tempoCommand) {
      EXPECT_EQ(mod.get_pattern_row_channel_command(1, 63, 1, module::command_parameter), 0x7D);
    }
  }
}

TEST(OpenmptReadsMod, EveryNoteNameAtItsPitchStep) {
  ModBuilder m("M.K.");
  m.order({0});
  for (int note = 0; note < 36; ++note) {
    modwriter::Cell cell;
    cell.note = note;
    cell.instrument = 1;
    m.cell(0, note, note % 4, cell);
  }
  m.sample(1, {.data = square(32, 4)});
  module mod(m.bytes());
  for (int note = 0; note < 36; ++note) {
    EXPECT_EQ(mptNote(mod, 0, note, note % 4), 49 + note) << modwriter::noteName(note);
  }
}

// A looped square of 32-sample cycles at C-2 (period 428) sounds at 3546895 / 428 / 32 Hz.
TEST(OpenmptReadsMod, ALoopedSampleSustainsAtThePeriodsPitch) {
  ModBuilder m("M.K.");
  m.sample(1, {.data = square(32, 8), .volume = 64, .loopStart = 0, .loopLength = 256});
  m.order({0});
  m.cell(0, 0, 0, "C-2 01 ...");
  module mod(m.bytes());
  const int rate = 48000;
  std::vector<float> left(rate * 2), right(rate * 2);
  ASSERT_EQ(mod.read(rate, left.size(), left.data(), right.data()), left.size());
  int crossings = 0;
  for (std::size_t i = rate + 1; i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
  }
  EXPECT_NEAR(crossings, 3546894.6 / 428 / 32, 3);  // one second, long after the strike
}

TEST(OpenmptReadsMtm, ChannelsPansTracksSamplesAndComment) {
  MtmBuilder t(5);
  t.title("fixture");
  t.sample(1, modwriter::synth::mtmSample(modwriter::synth::lead(32), 48, "lead"));
  t.sample(2, {.data = std::vector<uint8_t>(400, 0x90), .volume = 30, .name = "flat"});
  t.order({1, 0});
  std::array<uint8_t, 32> pans{};
  pans.fill(7);
  pans[4] = 15;
  t.pan(pans);
  t.cell(0, 0, 0, "C-1 01 ...");
  t.cell(1, 10, 4, "B-3 02 ...");
  t.comment({"fixture comment", "Licence: see the project's LICENSE, MIT"});
  module mod(t.bytes());
  EXPECT_EQ(mod.get_metadata("type"), "mtm");
  EXPECT_EQ(mod.get_metadata("title"), "fixture");
  EXPECT_EQ(mod.get_num_channels(), 5);
  EXPECT_EQ(mod.get_num_samples(), 2);
  EXPECT_EQ(mod.get_num_orders(), 2);
  EXPECT_EQ(mod.get_order_pattern(0), 1);
  EXPECT_NE(mod.get_metadata("message").find("Licence: see the project's LICENSE, MIT"),
            std::string::npos);
  // The MTM numbering the writer uses is openmpt's: C-1 is the note of MOD period 856.
  EXPECT_EQ(mptNote(mod, 0, 0, 0), 49);
  EXPECT_EQ(mptNote(mod, 1, 10, 4), 49 + 35);
  EXPECT_EQ(mod.get_pattern_row_channel_command(1, 10, 4, module::command_instrument), 2);
  EXPECT_GT(mod.get_duration_seconds(), 2 * 64 * 6 / 50.0 - 0.1);
}

}  // namespace
