// The issue file's loader: a file the builder writes loads whole, and a spoilt one is refused
// with what is wrong, whatever part of it is spoilt.
#include "resources/issue_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/files.h"
#include "tests/tools/issue-builder/fixture_issue.h"
#include "tools/issue-builder/issue.h"

namespace tarv {
namespace {

namespace fs = std::filesystem;

using Records = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The records of an issue file in their order, and back.
Records recordsOf(const std::vector<uint8_t>& file) {
  Records records;
  for (std::size_t pos = kIssueFileMagicBytes; pos < file.size();) {
    const std::size_t nameLength = file[pos++];
    std::string name(file.begin() + std::ptrdiff_t(pos),
                     file.begin() + std::ptrdiff_t(pos + nameLength));
    pos += nameLength;
    std::size_t size = 0;
    for (int k = 0; k < 4; ++k) size |= std::size_t(file[pos++]) << (8 * k);
    records.emplace_back(name, std::vector<uint8_t>(file.begin() + std::ptrdiff_t(pos),
                                                    file.begin() + std::ptrdiff_t(pos + size)));
    pos += size;
  }
  return records;
}

std::vector<uint8_t> fileOf(const Records& records) {
  std::vector<uint8_t> file(kIssueFileMagic, kIssueFileMagic + kIssueFileMagicBytes);
  for (const auto& [name, bytes] : records) {
    file.push_back(uint8_t(name.size()));
    file.insert(file.end(), name.begin(), name.end());
    for (int shift = 0; shift < 32; shift += 8) file.push_back(uint8_t(bytes.size() >> shift));
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

std::vector<uint8_t>& record(Records& records, const std::string& name) {
  for (auto& [n, bytes] : records) {
    if (n == name) return bytes;
  }
  throw std::logic_error("no record " + name);
}

uint16_t word(Records& r, const std::string& name, int index) {
  const std::vector<uint8_t>& bytes = record(r, name);
  return uint16_t(bytes[size_t(index) * 2] | bytes[size_t(index) * 2 + 1] << 8);
}

void setWord(Records& r, const std::string& name, int index, int value) {
  std::vector<uint8_t>& bytes = record(r, name);
  bytes[size_t(index) * 2] = uint8_t(value);
  bytes[size_t(index) * 2 + 1] = uint8_t(value >> 8);
}

std::vector<uint8_t> tunesRecord(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  for (const std::string& name : names) {
    bytes.push_back(uint8_t(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), {3, 0, 0, 0, 'M', 'O', 'D'});
  }
  return bytes;
}

// A three-item issue with two tunes of its own, as the builder writes it.
class IssueFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir =
        fs::temp_directory_path() / ("tarv-issue-file-" + std::to_string(getpid()));
    fs::remove_all(dir);
    testing::writeFixtureIssue(dir, 3);
    testing::writeText(dir / "strings.txt",
                       "title = Small Issue\nprompt = Sound? \ntunes = one.mod two.mtm\n");
    testing::writeText(dir / "one.mod", "first tune");
    testing::writeText(dir / "two.mtm", "second tune");
    good_ = new std::vector<uint8_t>(issue::serializeIssue(issue::buildIssue(dir)));
    fs::remove_all(dir);
  }
  static void TearDownTestSuite() { delete good_; }
  static std::vector<uint8_t>* good_;
};
std::vector<uint8_t>* IssueFileTest::good_ = nullptr;

TEST_F(IssueFileTest, LoadsWhatTheBuilderWrites) {
  IssueFile file = IssueFile::load(*good_, "small.issue");
  const IssueAssets& a = file.assets();
  EXPECT_EQ(a.itemCount, 3);
  EXPECT_EQ(a.menuPageCount, 1);
  EXPECT_EQ(a.menuPageEnds, (std::array<uint16_t, 2>{3, 3}));
  EXPECT_EQ(file.title(), "Small Issue");
  ASSERT_EQ(file.tunes().size(), 2u);
  EXPECT_EQ(file.tunes()[1].fileName, "two.mtm");
  EXPECT_EQ(std::string(file.tunes()[1].bytes.begin(), file.tunes()[1].bytes.end()), "second tune");
  // Three slots for two tunes: the first plays again in the third.
  EXPECT_EQ(std::string(a.tuneFileNames.begin(), a.tuneFileNames.end()),
            std::string("one.mod\0\0\0\0\0\0two.mtm\0\0\0\0\0\0one.mod\0\0\0\0\0\0", 39));
  // The views stay with the bytes when the file moves.
  const uint8_t* font = a.font.data();
  const IssueFile moved = std::move(file);
  EXPECT_EQ(moved.assets().font.data(), font);
}

TEST_F(IssueFileTest, RefusesASpoiltFileSayingWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(Records&)> spoil;
    std::string expected;  // part of the refusal
  };
  const Case cases[] = {
      {"no items", [](Records& r) { setWord(r, "itemCount", 0, 0); }, "lists 0 items, not 1 to 26"},
      {"too many items", [](Records& r) { setWord(r, "itemCount", 0, 27); }, "lists 27 items"},
      {"a second menu page for three items", [](Records& r) { setWord(r, "menuPageCount", 0, 2); },
       "has 2 menu pages for 3 items"},
      {"menu page ends off the count", [](Records& r) { setWord(r, "menuPageEnds", 0, 13); },
       "its menu pages end at items 13 and 3, not 3 and 3"},
      {"article offset past its group",
       [](Records& r) { setWord(r, "articleOffsets", 2, int(record(r, "articleGroup0").size())); },
       "item 2's article starts at byte"},
      {"article offset into its stream",
       [](Records& r) { setWord(r, "articleOffsets", 1, word(r, "articleOffsets", 1) + 1); },
       "item 1's article does not decode to its 2 pages (3200 bytes)"},
      {"more pages than the stream holds", [](Records& r) { setWord(r, "articleLastPage", 0, 1); },
       "item 0's article does not decode to its 2 pages"},
      {"more pages than the reader holds", [](Records& r) { setWord(r, "articleLastPage", 1, 10); },
       "item 1's article has more than 10 pages"},
      {"stream shorter than its length",
       [](Records& r) { record(r, "articleGroup0").resize(word(r, "articleOffsets", 2) + 20u); },
       "item 2's article does not decode to its 3 pages"},
      {"label off its row",
       [](Records& r) { setWord(r, "itemScreenOffsets", 0, word(r, "itemScreenOffsets", 0) + 1); },
       "item 0's label is not at column 26 of a text row"},
      {"label past the labels", [](Records& r) { setWord(r, "itemLabelOffsets", 2, 26 * 55 - 3); },
       "item 2's label lies outside the labels"},
      {"title plane cut short", [](Records& r) { record(r, "titlePlane1").resize(100); },
       "title plane 1 does not decode to its 27840 bytes"},
      {"unterminated prompt", [](Records& r) { record(r, "startupPrompt").back() = 'x'; },
       "the record startupPrompt does not end in '$'"},
      {"message over its room",
       [](Records& r) {
         std::vector<uint8_t>& m = record(r, "loadFailedMessage");
         m.insert(m.begin(), 10, ' ');
       },
       "the record loadFailedMessage is 33 bytes, not 1 to 32"},
      {"unterminated tune name",
       [](Records& r) { std::fill_n(record(r, "tuneFileNames").begin(), 13, 'A'); },
       "tune name 1 is not ended by a zero in its room"},
      {"tune name of no tune",
       [](Records& r) { std::copy_n("six.mod", 7, record(r, "tuneFileNames").begin() + 13); },
       "tune name 2, six.mod, is none of the issue's tunes"},
      {"tune with a path", [](Records& r) { record(r, "tunes") = tunesRecord({"../one.mod"}); },
       "a tune's name is no DOS 8.3 name: '../one.mod'"},
      {"four tunes",
       [](Records& r) {
         record(r, "tunes") = tunesRecord({"a.mod", "b.mod", "c.mod", "d.mod"});
       },
       "brings more than three tunes"},
      {"tunes cut short", [](Records& r) { record(r, "tunes").pop_back(); },
       "the tune two.mtm is cut short"},
      {"palette value over 63", [](Records& r) { record(r, "mainPalette")[5] = 64; },
       "the record mainPalette holds a value over 63"},
      {"title not UTF-8",
       [](Records& r) {
         record(r, "title") = {'a', 0xC3, '('};
       },
       "its title is not a line of UTF-8 text"},
      {"record of the wrong size", [](Records& r) { record(r, "font").pop_back(); },
       "the record font is 4095 bytes, not 4096"},
      {"record missing",
       [](Records& r) {
         std::erase_if(r, [](const auto& entry) { return entry.first == "bannerImage"; });
       },
       "has no bannerImage record"},
      {"record twice",
       [](Records& r) {
         r.push_back({"title", {'x'}});
       },
       "the record title comes twice"},
      {"unknown record",
       [](Records& r) {
         r.push_back({"extra", {}});
       },
       "has a record this reader does not know, extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records = recordsOf(*good_);
    c.spoil(records);
    try {
      IssueFile::load(fileOf(records), "spoilt.issue");
      ADD_FAILURE() << "accepted";
    } catch (const IssueFileError& e) {
      EXPECT_NE(std::string(e.what()).find("spoilt.issue: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// Cut anywhere, in the header, a record's header or its bytes: refused, never read past.
TEST_F(IssueFileTest, RefusesAFileCutShortAnywhere) {
  for (std::size_t size = 0; size < good_->size(); size += size < 64 ? 1 : 97) {
    SCOPED_TRACE(size);
    EXPECT_THROW(
        IssueFile::load(std::vector<uint8_t>(good_->begin(), good_->begin() + std::ptrdiff_t(size)),
                        "cut.issue"),
        IssueFileError);
  }
}

}  // namespace
}  // namespace tarv
