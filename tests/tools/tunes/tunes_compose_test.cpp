// The three tunes as composed: they load, last, never fall silent, use every effect
// our player knows, carry the licence, and are written so that our player plays them as
// meant. Rendered here with libopenmpt straight from the composition, without the build's
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <set>

#include "tools/tunes/tunes.h"

namespace {

using tunes::Tune;

const std::vector<Tune>& all() {
  static const std::vector<Tune> composed = tunes::allTunes();
  return composed;
}

TEST(Tunes, HaveTheirFormatsAndChannels) {
  struct Case {
    const char* fileName;
    const char* type;
    int channels;
    const char* signature;  // MOD only
  };
  const Case cases[] = {{"zarnetix.000", "mod", 4, "M.K."},
                        {"zarnetix.001", "mod", 8, "8CHN"},
                        {"zarnetix.002", "mtm", 10, nullptr}};
  ASSERT_EQ(all().size(), std::size(cases));
  for (std::size_t i = 0; i < all().size(); ++i) {
    const Case& c = cases[i];
    const Tune& tune = all()[i];
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(tune.fileName, c.fileName);
    openmpt::module mod(tune.bytes);
    EXPECT_EQ(mod.get_metadata("type"), c.type);
    EXPECT_EQ(mod.get_num_channels(), c.channels);
    if (c.signature) {
      EXPECT_EQ(std::string(tune.bytes.begin() + 1080, tune.bytes.begin() + 1084), c.signature);
    } else {
      EXPECT_EQ(std::string(tune.bytes.begin(), tune.bytes.begin() + 3), "MTM");
    }
  }
}

// Rendered to the end of the song (where it loops): at least a minute, and no stretch of
// more than a second without sound.
TEST(Tunes, LastAMinuteWithoutSilence) {
  for (const Tune& tune : all()) {
    SCOPED_TRACE(tune.fileName);
    openmpt::module mod(tune.bytes);
    const double duration = mod.get_duration_seconds();
    EXPECT_GE(duration, 60.0);
    const int rate = 22050;
    const std::size_t block = rate / 20;
    std::vector<float> left(block), right(block);
    double rendered = 0, quiet = 0, longestQuiet = 0;
    while (std::size_t n = mod.read(rate, block, left.data(), right.data())) {
      double energy = 0;
      for (std::size_t i = 0; i < n; ++i) energy += left[i] * left[i] + right[i] * right[i];
      const double rms = std::sqrt(energy / (2.0 * double(n)));
      quiet = rms < 0.005 ? quiet + double(n) / rate : 0;
      longestQuiet = std::max(longestQuiet, quiet);
      rendered += double(n) / rate;
    }
    EXPECT_NEAR(rendered, duration, 0.5);
    EXPECT_LT(longestQuiet, 1.0);
  }
}

// Seconds until the song first goes back to an earlier position, counted by our player's
// rules rather than openmpt's: a pattern loop E6y plays its section y times in all, a
// pattern break's parameter is a plain row number, and the tick rate is
// max(19, 2 * tempo / 5) per second.
double secondsBeforeLoopingOnOurPlayer(const tunes::Score& score) {
  const int songLength = static_cast<int>(score.order.size());
  struct Loop {
    int row = 0, counter = 0, position = 0;
  };
  std::vector<Loop> loops(score.channels);
  // The player's own song position: the row last played and its order position; the next
  // row is found by advancing from there, after the row's effects have moved them.
  int position = -1, row = modwriter::kRows, speed = 6, rate = 50;
  int played = 0;
  double seconds = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    if (++row >= modwriter::kRows) {
      row = 0;
      if (++position >= songLength) position = 0;
    }
    if (position < played) return seconds;
    played = position;
    const int pattern = score.order[position];
    const int playing = row;
    for (int ch = 0; ch < score.channels; ++ch) {
      const modwriter::Cell& c = score.patterns[pattern][playing * score.channels + ch];
      const int y = c.param & 0x0F;
      if (c.effect == 0xB) {
        position = c.param - 1;
        row = modwriter::kRows;
      } else if (c.effect == 0xD && c.param == 0) {
        row = modwriter::kRows;
      } else if (c.effect == 0xD) {
        row = c.param - 1;
        if (++position >= songLength) position = 0;
      } else if (c.effect == 0xF && c.param > 0) {
        if (c.param < 32) {
          speed = c.param;
        } else {
          rate = std::max(19, 2 * c.param / 5);
        }
      } else if (c.effect == 0xE && (c.param >> 4) == 6) {
        Loop& loop = loops[ch];
        if (y == 0) {
          if (loop.counter == 0) loop = {playing, 0xFF, position};
        } else {
          if (loop.counter == 0xFF) loop.counter = y;
          loop.counter = (loop.counter - 1) & 0xFF;
          if (loop.counter != 0) {
            position = loop.position;
            row = loop.row - 1;
            if (loop.row == 0) {
              --position;
              row = modwriter::kRows;
            }
          }
        }
      }
    }
    seconds += double(speed) / rate;
  }
  return seconds;
}

TEST(Tunes, LastAMinuteOnOurPlayerToo) {
  for (const Tune& tune : all()) {
    EXPECT_GE(secondsBeforeLoopingOnOurPlayer(tune.score), 60.0) << tune.fileName;
  }
}

// Our player keeps the MTM's pans for a MOD loaded after it; the MTM's follow the MODs'
// left, right, right, left, so the MODs keep their sides.
TEST(Tunes, MtmPansKeepTheModsSides) {
  const Tune& mtm = all().at(2);
  for (int k = 0; k < 32; ++k) {
    const bool left = k % 4 == 0 || k % 4 == 3;
    EXPECT_EQ(mtm.bytes.at(34 + k) < 8, left) << "channel " << k;
  }
}

TEST(Tunes, TogetherUseEveryEffectOurPlayerKnows) {
  std::set<std::string> used;
  for (const Tune& tune : all()) {
    for (const std::string& e : tunes::effectsUsed(tune.score)) used.insert(e);
  }
  for (const char* effect : {"0", "1", "2", "3", "5", "9", "A", "B", "C", "D", "E1", "E2", "E6",
                             "EA", "EB", "Fspeed", "Ftempo"}) {
    EXPECT_TRUE(used.count(effect)) << effect;
  }
}

TEST(Tunes, CarryTheLicence) {
  for (const Tune& tune : all()) {
    SCOPED_TRACE(tune.fileName);
    openmpt::module mod(tune.bytes);
    std::string text = mod.get_metadata("message");
    for (const std::string& name : mod.get_sample_names()) text += name + ' ';
    EXPECT_NE(text.find("Licence: see the"), std::string::npos);
    EXPECT_NE(text.find("project's LICENSE, MIT"), std::string::npos);
  }
}

// The sample facts our player's loaders use, read back from the file's own headers.
struct SampleFacts {
  uint32_t length = 0;
  bool looped = false;
  int finetune = 0;
};

std::vector<SampleFacts> sampleFacts(const Tune& tune) {
  const std::vector<uint8_t>& b = tune.bytes;
  std::vector<SampleFacts> out;
  if (tune.fileName == "zarnetix.002") {
    auto le32 = [&](std::size_t o) {
      return uint32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24);
    };
    for (int i = 0; i < b[30]; ++i) {
      const std::size_t at = 66 + 37 * std::size_t(i);
      out.push_back({le32(at + 22), le32(at + 26) != 0 || le32(at + 30) > 2, int8_t(b[at + 34])});
    }
  } else {
    auto be16 = [&](std::size_t o) { return uint32_t(b[o] << 8 | b[o + 1]); };
    for (int i = 0; i < 31; ++i) {
      const std::size_t at = 20 + 30 * std::size_t(i);
      out.push_back(
          {2 * be16(at + 22), be16(at + 26) != 0 || be16(at + 28) > 1, b[at + 24] & 0x0F});
    }
  }
  return out;
}

// Our player keeps sample sizes in 16 bits, moves them through a 64 KB buffer and never
// applies finetune; the smallest card has 256 KB.
TEST(Tunes, SamplesFitOurPlayerAndTheSmallestCard) {
  for (const Tune& tune : all()) {
    SCOPED_TRACE(tune.fileName);
    uint32_t total = 0;
    for (const SampleFacts& s : sampleFacts(tune)) {
      EXPECT_LT(s.length, 65536u);
      EXPECT_EQ(s.finetune, 0);
      total += s.length;
    }
    EXPECT_LE(total, 256u * 1024);
  }
}

// Effects whose row routine writes the pitch itself: fine portamento.
bool writesPitch(const modwriter::Cell& c) {
  return c.effect == 0xE && ((c.param >> 4) == 1 || (c.param >> 4) == 2);
}

// Walks each tune in order, as our player would, and checks the habits that keep it
// sounding as composed there: an instrument strike restarts the sample, so tone portamento
// strikes none and needs a looped sample already sounding; the slide's start is only taken
// afresh after an instrument change, so each new slide follows one, and until then a note
// whose effect writes no pitch would keep the slide's pitch; sample offsets stay inside.
TEST(Tunes, AreWrittenForOurPlayersRules) {
  for (const Tune& tune : all()) {
    SCOPED_TRACE(tune.fileName);
    const std::vector<SampleFacts> facts = sampleFacts(tune);
    const tunes::Score& score = tune.score;
    std::vector<int> instrument(score.channels, 0);
    std::vector<bool> sounding(score.channels, false), sliding(score.channels, false);
    for (std::size_t position = 0; position < score.order.size(); ++position) {
      const int p = score.order[position];
      bool broken = false;
      for (int row = 0; row < modwriter::kRows && !broken; ++row) {
        for (int ch = 0; ch < score.channels; ++ch) {
          const modwriter::Cell& c = score.patterns[p][row * score.channels + ch];
          SCOPED_TRACE("position " + std::to_string(position) + " row " + std::to_string(row) +
                       " channel " + std::to_string(ch));
          const bool hasNote = c.note != modwriter::kNoNote;
          if (c.instrument != 0 && c.instrument != instrument[ch]) {
            instrument[ch] = c.instrument;
            sliding[ch] = false;
          }
          if (c.effect == 3 || c.effect == 5) {
            EXPECT_EQ(c.instrument, 0);
            EXPECT_TRUE(sounding[ch]);
            ASSERT_GT(instrument[ch], 0);
            EXPECT_TRUE(facts.at(instrument[ch] - 1).looped);
            if (c.effect == 3) {
              EXPECT_FALSE(sliding[ch]) << "slide from a stale start";
            }
            sliding[ch] = true;
          } else if (hasNote && sliding[ch] && c.effect > 2 && !writesPitch(c)) {
            ADD_FAILURE() << "note after a slide keeps the slide's pitch";
          }
          if (c.effect == 9) {
            EXPECT_TRUE(hasNote && c.instrument != 0);
            EXPECT_LT(uint32_t(c.param) * 256, facts.at(c.instrument - 1).length);
          }
          if (c.effect == 0xD) broken = true;
          if (hasNote) sounding[ch] = true;
        }
      }
    }
  }
}

}  // namespace
