// tarvendel-modwrite as a command: what it refuses to write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// tarvendel-modwrite reads its description before it writes: an output named as the
// description (or another name of it) would replace the text with the module.
TEST(ModwriteTool, RefusesAnOutputThatIsTheDescription) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("modwrite-same-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string text = "mod M.K.\norder 0\n";
  std::ofstream(dir / "d.txt") << text;
  fs::create_hard_link(dir / "d.txt", dir / "hard.mod");
  for (const char* output : {"d.txt", "./d.txt", "hard.mod"}) {
    SCOPED_TRACE(output);
    const std::string command =
        "cd '" + dir.string() + "' && '" MODWRITE_EXE "' d.txt " + output + " 2>errors.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    std::ifstream errors(dir / "errors.txt");
    const std::string said((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_NE(said.find(std::string(output) + ": is one of the run's inputs"), std::string::npos)
        << said;
    std::ifstream kept(dir / "d.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), text);
  }
  const std::string command =
      "cd '" + dir.string() + "' && '" MODWRITE_EXE "' d.txt new.mod 2>errors.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fs::file_size(dir / "new.mod"), 2108u);
  fs::remove_all(dir);
}

}  // namespace
