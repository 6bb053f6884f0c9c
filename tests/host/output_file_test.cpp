// The careful writing of outputs (host/common/output_file.h) and the writers on it: what is
// replaced and what refused, and what a write that fails leaves (nothing new, the old file
// as it was) and says (the system's reason). A write fails here as on a full disk through a
// limit on the size of the files a child process may write (EFBIG, "File too large").
#include "host/common/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "host/common/png_writer.h"
#include "host/common/wav_writer.h"
#include "host/sdl/captures.h"
#include "tests/support/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarv-output-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      list.push_back(entry.path().filename().string());
    }
    std::sort(list.begin(), list.end());
    return list;
  }
  fs::path dir_;
};

using tarv::testing::readFile;

void writeText(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::span<const std::byte> bytesOf(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Runs `body` in a child process whose files may not grow past `limit` bytes, and gives
// what `body` returned.
std::string withFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit files{};
    ::getrlimit(RLIMIT_FSIZE, &files);
    files.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &files);
    const std::string result = body();
    const ssize_t written = ::write(channel[1], result.data(), result.size());
    ::_exit(written == ssize_t(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, size_t(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

void liftFileSizeLimit() {
  rlimit files{};
  ::getrlimit(RLIMIT_FSIZE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &files);
}

// What is at a name before the write, and what the write makes of it.
TEST_F(OutputFileTest, ReplacesOnlyARegularFileOrANewName) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string refusal;  // empty: written
  };
  const std::vector<Case> cases = {
      {"a new name", [](const std::string&) {}, ""},
      {"a regular file", [](const std::string& p) { writeText(p, "old content, longer"); }, ""},
      {"a directory", [](const std::string& p) { fs::create_directory(p); },
       "is a directory, not a file to write"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO, not a file to write"},
      // A node of its own where the test may make one, else a link to the system's.
      {"a device",
       [](const std::string& p) {
         if (::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
           fs::create_symlink("/dev/null", p);
         }
       },
       "is a character device, not a file to write"},
      {"a link that leads nowhere",
       [&](const std::string& p) { fs::create_symlink(at("nothing"), p); },
       "is a symbolic link to nothing that can be written (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = at("out");
    c.make(path);
    const fs::file_status before = fs::symlink_status(path);
    const std::string problem = writeWholeFile(path, bytesOf("new"));
    if (c.refusal.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(readFile(path), "new");
    } else {
      EXPECT_EQ(problem, path + ": " + c.refusal);
      EXPECT_EQ(fs::symlink_status(path).type(), before.type());
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
}

// Through a link, the file it leads to is replaced and keeps its permissions; the link stays.
// A link at the old temporary name is never written through.
TEST_F(OutputFileTest, WritesThroughALinkToAFileAndNeverThroughATemporaryName) {
  writeText(at("file"), "old");
  ::chmod(at("file").c_str(), 0640);
  fs::create_symlink("file", at("out"));
  writeText(at("victim"), "victim");
  fs::create_symlink("victim", at("out.partial"));
  fs::create_symlink("victim", at("file.partial"));
  ASSERT_EQ(writeWholeFile(at("out"), bytesOf("new")), "");
  EXPECT_TRUE(fs::is_symlink(at("out")));
  EXPECT_EQ(readFile(at("file")), "new");
  EXPECT_EQ(fs::status(at("file")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(readFile(at("victim")), "victim");
  EXPECT_EQ(names(),
            (std::vector<std::string>{"file", "file.partial", "out", "out.partial", "victim"}));
}

// A write that fails leaves the old file whole and no temporary file, and says why.
TEST_F(OutputFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  writeText(at("out"), "old");
  const std::string problem = withFileSizeLimit(
      1000, [&] { return writeWholeFile(at("out"), bytesOf(std::string(5000, 'x'))); });
  EXPECT_EQ(problem, at("out") + ": cannot be written: " + std::strerror(EFBIG));
  EXPECT_EQ(readFile(at("out")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

TEST_F(OutputFileTest, TellsWhetherTwoPathsAreOneFile) {
  writeText(at("a"), "a");
  writeText(at("b"), "a");
  fs::create_symlink("a", at("link"));
  fs::create_hard_link(at("a"), at("hard"));
  EXPECT_TRUE(sameFile(at("a"), at("link")));
  EXPECT_TRUE(sameFile(at("a"), at("hard")));
  EXPECT_FALSE(sameFile(at("a"), at("b")));
  EXPECT_FALSE(sameFile(at("a"), at("missing")));
}

// A recording that cannot be written whole would be a file whose header claims what is not
// there: it is removed, and the message says why.
TEST_F(OutputFileTest, ARecordingThatCannotBeWrittenIsRemoved) {
  writeText(at("old.wav"), std::string(100, 'x'));
  for (const std::string name : {"new.wav", "old.wav"}) {
    SCOPED_TRACE(name);
    const std::string problem = withFileSizeLimit(100000, [&] {
      WavWriter wav;
      if (std::string error = wav.open(at(name)); !error.empty()) return error;
      const std::vector<int16_t> samples(200000, 0x1234);
      wav.write(samples);
      return wav.close();
    });
    EXPECT_EQ(problem, at(name) + ": cannot be written: " + std::strerror(EFBIG) +
                           " (the recording is removed)");
    EXPECT_FALSE(fs::exists(at(name)));
  }
}

TEST_F(OutputFileTest, ARecordingGoesOnlyIntoAFileOrAPipe) {
  WavWriter wav;
  fs::create_directory(at("folder"));
  EXPECT_EQ(wav.open(at("folder")), at("folder") + ": is a directory, not a file to write");
  EXPECT_EQ(wav.open("/dev/null"), "/dev/null: is a character device, not a file to write");
  EXPECT_FALSE(wav.isOpen());
  // One that is not wanted leaves nothing.
  ASSERT_EQ(wav.open(at("unwanted.wav")), "");
  const int16_t samples[] = {1, 2, 3, 4};
  wav.write(samples);
  wav.discard();
  EXPECT_FALSE(fs::exists(at("unwanted.wav")));
}

pc::Vga::Picture noisyPicture() {
  pc::Vga::Picture picture;
  picture.width = 640;
  picture.height = 480;
  uint32_t seed = 1;
  for (int i = 0; i < 640 * 480; ++i) {
    seed = seed * 1103515245 + 12345;
    picture.pixels.push_back(seed >> 8);
  }
  return picture;
}

// A picture whose PNG cannot be written leaves no file, not even an empty one, so that the
// window's next capture takes the same number.
TEST_F(OutputFileTest, AFailedCaptureLeavesNoFileAndItsNumberFree) {
  const std::string said = withFileSizeLimit(4096, [&] {
    std::ostringstream out;
    Captures captures(at("shot"), out);
    captures.savePicture(noisyPicture());
    const bool left = fs::exists(at("shot-001.png"));
    liftFileSizeLimit();
    captures.savePicture(noisyPicture());
    return std::string(left ? "left a file; " : "") + out.str();
  });
  EXPECT_EQ(said, "saved " + at("shot-001.png") + "\n");
  EXPECT_EQ(names(), std::vector<std::string>{"shot-001.png"});
  EXPECT_EQ(writePng(at("shot-001.png"), noisyPicture()), "");
  fs::create_directory(at("folder.png"));
  EXPECT_EQ(writePng(at("folder.png"), noisyPicture()),
            at("folder.png") + ": is a directory, not a file to write");
}

}  // namespace
}  // namespace host
