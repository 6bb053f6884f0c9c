// DOS's file calls on the current directory: which file a name opens, how many may be open,
// where a seek from each origin lands, and how long a read takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tests/support/machine_rig.h"

namespace pc {
namespace {

using tarv::testing::MachineRig;

// The DOS calls on one machine, a name at a time, with the data read landing at 2000:0000.
class DosFiles : public ::testing::Test {
 protected:
  static constexpr uint16_t kBufferSegment = 0x2000;

  Regs call(Regs r) {
    on->machine().intr(0x21, r);
    return r;
  }
  Regs open(const std::string& name) {
    const FarPtr at = on->placeName(name);
    Regs r;
    r.ax = 0x3D00;  // open for reading
    r.ds = at.segment;
    r.dx = at.offset;
    return call(r);
  }
  Regs close(uint16_t handle) {
    Regs r;
    r.setAh(0x3E);
    r.bx = handle;
    return call(r);
  }
  std::string read(uint16_t handle, uint16_t count) {
    Regs r;
    r.setAh(0x3F);
    r.bx = handle;
    r.cx = count;
    r.ds = kBufferSegment;
    r = call(r);
    EXPECT_FALSE(r.carry);
    std::string got;
    for (uint16_t i = 0; i < r.ax; ++i)
      got += char(on->machine().peek8(linearAddress(kBufferSegment, i)));
    return got;
  }
  // The new position the seek reports (DX:AX), or -1 when it fails.
  int64_t seek(uint16_t handle, uint8_t origin, int32_t offset) {
    Regs r;
    r.ax = uint16_t(0x4200 | origin);
    r.bx = handle;
    r.cx = uint16_t(uint32_t(offset) >> 16);
    r.dx = uint16_t(offset);
    r = call(r);
    if (r.carry) return -1;
    return int64_t(uint32_t(r.dx) << 16 | r.ax);
  }

  MachineRig rig{{.purpose = "dos-files"}};
  MachineRig* on = &rig;  // the machine the calls go to
  void seekAndRead(const std::string& contents);
};

// A case-folded match is DOS's way of naming a file; where the directory holds the name as
// it is written too, that file is the one opened, whatever order the directory lists them in.
TEST_F(DosFiles, AnExactNameIsPreferredOverACaseFoldedMatch) {
  rig.writeFile("tune.mod", "lower");
  rig.writeFile("TUNE.MOD", "UPPER");
  rig.writeFile("Only.Txt", "mixed");
  struct Case {
    const char* name;
    const char* contents;
  };
  for (const Case& c : {Case{"tune.mod", "lower"}, Case{"TUNE.MOD", "UPPER"},
                        Case{"only.txt", "mixed"}, Case{"ONLY.TXT", "mixed"}}) {
    SCOPED_TRACE(c.name);
    const Regs opened = open(c.name);
    ASSERT_FALSE(opened.carry);
    EXPECT_EQ(read(opened.ax, 16), c.contents);
    EXPECT_FALSE(close(opened.ax).carry);
  }
  // A name matching neither way is not found.
  const Regs missing = open("tune.mo");
  EXPECT_TRUE(missing.carry);
  EXPECT_EQ(missing.ax, Dos::kFileNotFound);
}

// Handles 0 to 4 are the standard devices', so fifteen files may be open at once; the
// sixteenth is refused until one is closed, and the handle closed is the next one given.
TEST_F(DosFiles, FifteenFilesMayBeOpenAtOnce) {
  rig.writeFile("DATA.BIN", "x");
  std::vector<uint16_t> handles;
  for (int i = 0; i < 15; ++i) {
    const Regs r = open("DATA.BIN");
    ASSERT_FALSE(r.carry) << i;
    handles.push_back(r.ax);
  }
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  const Regs refused = open("DATA.BIN");
  EXPECT_TRUE(refused.carry);
  EXPECT_EQ(refused.ax, Dos::kTooManyOpenFiles);

  ASSERT_FALSE(close(handles[3]).carry);
  const Regs again = open("DATA.BIN");
  ASSERT_FALSE(again.carry);
  EXPECT_EQ(again.ax, handles[3]);
  for (uint16_t h : handles) close(h);
  const Regs closedTwice = close(handles[0]);
  EXPECT_TRUE(closedTwice.carry);
  EXPECT_EQ(closedTwice.ax, Dos::kInvalidHandle);
}

// Function 42h moves from the start (AL 0, CX:DX unsigned), from the current position or
// from the end (AL 1 and 2, CX:DX signed), and returns the new position in DX:AX: in a file
// of the directory, and alike in one served from memory (which hides the directory's file of
// its name, whatever the case it is named in).
TEST_F(DosFiles, ASeekMovesFromTheStartTheCurrentPositionOrTheEnd) {
  std::string contents;
  for (int i = 0; i < 100'000; ++i) contents += char('a' + i % 26);
  rig.writeFile("DATA.BIN", contents);
  MachineRig served{{.purpose = "dos-served",
                     .servedFiles = {{"data.bin", std::make_shared<const std::vector<uint8_t>>(
                                                      contents.begin(), contents.end())}}}};
  served.writeFile("DATA.BIN", "the directory's own");
  for (MachineRig* machine : {&rig, &served}) {
    SCOPED_TRACE(machine == &rig ? "in the directory" : "served from memory");
    on = machine;
    seekAndRead(contents);
  }
}

void DosFiles::seekAndRead(const std::string& contents) {
  const Regs opened = open("DATA.BIN");
  ASSERT_FALSE(opened.carry);
  const uint16_t h = opened.ax;
  struct Case {
    uint8_t origin;
    int32_t offset;
    int64_t position;  // expected afterwards
  };
  // Each step reads one byte after its seek, which moves the current position on by one.
  for (const Case& c : {Case{0, 70'000, 70'000}, Case{1, 29, 70'030}, Case{1, -31, 70'000},
                        Case{2, -10, 99'990}, Case{2, 0, 100'000}, Case{0, 3, 3}, Case{1, 0, 4}}) {
    SCOPED_TRACE(::testing::Message() << "origin " << int(c.origin) << " offset " << c.offset);
    ASSERT_EQ(seek(h, c.origin, c.offset), c.position);
    const std::string byte = read(h, 1);
    EXPECT_EQ(byte, c.position < int64_t(contents.size()) ? contents.substr(size_t(c.position), 1)
                                                          : std::string());
  }
  close(h);
}

// A file read takes the disk's time: a call's fixed cost and the bytes at the track rate.
// The timer goes on meanwhile, so the BIOS clock counts the time of a long read.
TEST_F(DosFiles, AReadTakesTheDisksTimeWhileTheClockTicks) {
  rig.writeFile("DATA.BIN", std::string(60000, 'x'));
  Machine& m = rig.machine();
  const Regs opened = open("DATA.BIN");
  ASSERT_FALSE(opened.carry);
  for (const uint16_t count : {uint16_t(60000), uint16_t(100)}) {
    SCOPED_TRACE(count);
    const uint32_t ticksBefore = m.bios().tickCount();
    const Time before = m.now();
    const uint16_t got = count == 60000 ? 60000 : 0;  // the second read is at the end
    EXPECT_EQ(read(opened.ax, count).size(), got);
    // 8.83 ms a call, 60,000 bytes in 57.4 ms; the BIOS clock's handlers took a few cycles.
    const Time spent = m.now() - before;
    EXPECT_GE(spent, Dos::readTime(got));
    EXPECT_LT(spent, Dos::readTime(got) + 10 * Machine::kPortCycle);
    EXPECT_EQ(m.bios().tickCount() - ticksBefore, count == 60000 ? 1u : 0u);
  }
  EXPECT_EQ(Dos::readTime(0), 8'833'333'333);
  EXPECT_EQ(Dos::readTime(1'044'480), 8'833'333'333 + kPicosPerSecond);
}

}  // namespace
}  // namespace pc
