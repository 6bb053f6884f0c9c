#include "host/common/script.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace host {
namespace {

using Kind = ScriptStep::Kind;

std::vector<ScriptStep> parse(const std::string& text) {
  std::istringstream in(text);
  return parseScript(in);
}

// A compact picture of the steps: F3 (three frames), P1E / R1E (press, release; E0 keys
// get an E), S:file, Z (settle), X0 (exit 0), B (rebuild).
std::string shape(const std::vector<ScriptStep>& steps) {
  std::ostringstream out;
  for (const ScriptStep& s : steps) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%02X", s.key.extended ? "E" : "", s.key.make);
    switch (s.kind) {
      case Kind::Frames:
        out << "F" << s.count;
        break;
      case Kind::Press:
        out << "P" << hex;
        break;
      case Kind::Release:
        out << "R" << hex;
        break;
      case Kind::Shot:
        out << "S:" << s.path;
        break;
      case Kind::Settle:
        out << "Z";
        break;
      case Kind::Exit:
        out << "X" << s.count;
        break;
      case Kind::Rebuild:
        out << "B";
        break;
    }
    out << " ";
  }
  return out.str();
}

TEST(Script, CommandsBecomeFrameSteps) {
  struct Case {
    const char* script;
    const char* steps;
  };
  const Case cases[] = {
      {"wait 10", "F10 "},
      {"key esc", "P01 F3 R01 "},
      {"key up", "PE48 F3 RE48 "},
      {"key kp8", "P48 F3 R48 "},
      {"down lshift\nup lshift", "P2A R2A "},
      {"type aB", "P1E F2 R1E F1 P2A P30 F2 R30 R2A F1 "},
      {"type a b", "P1E F2 R1E F1 P39 F2 R39 F1 P30 F2 R30 F1 "},
      {"type @~", "P2A P03 F2 R03 R2A F1 P2A P29 F2 R29 R2A F1 "},
      {"shot out/a.png", "S:out/a.png "},
      {"settle\nexit 3", "Z X3 "},
      {"rebuild\nsettle", "B Z "},
      {"# a comment\n\n  wait 2   # frames\nkey kpenter", "F2 PE1C F3 RE1C "},
      {"key f12\nkey del", "P58 F3 R58 PE53 F3 RE53 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape(parse(c.script)), c.steps) << c.script;
  }
}

TEST(Script, StepsRememberTheirLine) {
  const auto steps = parse("# start\nwait 1\n\nkey a\n");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[3].line, 4);
  EXPECT_EQ(steps[3].command, "key a");
}

TEST(Script, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* script;
    int line;
    const char* mentions;
  };
  const Case cases[] = {
      {"jump 3", 1, "unknown command"},
      {"wait 1\nwait", 2, "number of frames"},
      {"wait -1", 1, "number of frames"},
      {"wait 12x", 1, "number of frames"},
      {"\n\nkey nosuchkey", 3, "unknown key"},
      {"key", 1, "key name"},
      {"exit 256", 1, "return code"},
      {"exit", 1, "return code"},
      {"shot", 1, "file name"},
      {"type", 1, "text"},
      {"type a\x7f", 1, "cannot type"},
      {"settle now", 1, "no argument"},
      {"rebuild 2", 1, "no argument"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.line(), c.line) << c.script;
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos);
    }
  }
}

// Endless text without a line end, as /dev/zero gives; or a read that fails, as a directory's
// or a failing disk's does (the stream takes the buffer's exception as a bad read).
class EndlessText : public std::streambuf {
 public:
  explicit EndlessText(bool fails) : fails_(fails) {}

 protected:
  int_type underflow() override {
    if (fails_) {
      errno = EIO;
      throw std::runtime_error("the disk failed");
    }
    setg(chunk_, chunk_, chunk_ + sizeof chunk_);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  bool fails_;
  char chunk_[512] = {'x'};
};

TEST(Script, AnEndlessLineOrAFailedReadIsAnError) {
  EndlessText endless(false);
  std::istream endlessIn(&endless);
  try {
    parseScript(endlessIn);
    ADD_FAILURE() << "an endless line was taken";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_NE(std::string(e.what()).find("longer than 4096 characters"), std::string::npos)
        << e.what();
  }
  EndlessText failing(true);
  std::istream failingIn(&failing);
  try {
    parseScript(failingIn);
    ADD_FAILURE() << "a failed read gave a script";
  } catch (const ScriptReadError& e) {
    EXPECT_STREQ(e.what(), "cannot be read (Input/output error)");
  }
  // The bound is on the line as written, comment and line end aside.
  const std::string atTheBound = "# " + std::string(kMaxScriptLine - 2, 'x');
  EXPECT_EQ(parse("wait 1\n" + atTheBound + "\nwait 2").size(), 2u);
  EXPECT_THROW(parse("wait 1\n" + atTheBound + "xx\n"), ScriptError);
}

}  // namespace
}  // namespace host
