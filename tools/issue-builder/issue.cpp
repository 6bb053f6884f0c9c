#include "tools/issue-builder/issue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "resources/assets.h"
#include "resources/issue_file.h"
#include "resources/lzw.h"
#include "text/cp437.h"
#include "tools/issue-builder/contents.h"
#include "tools/issue-builder/layout.h"
#include "tools/lzw/lzw_writer.h"

namespace tarv::issue {
namespace {

constexpr int kTextAreaTop = 7680;   // frame-buffer offset of the text area's first line
constexpr int kTextRowBytes = 1280;  // 16 lines of 80 bytes
constexpr std::size_t kFarewellBytes = 13 * 80 * 2;
constexpr int kTitleWidth = 464, kTitleShownLines = 480;

std::string articleName(int item) {
  char name[32];
  std::snprintf(name, sizeof name, "articles/%02d.txt", item);
  return name;
}

std::string menuName(int page) { return "menu/page" + std::to_string(page) + ".txt"; }

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// How many items items.txt lists: one more than the highest number, which is 0 to 25.
int countItems(const std::vector<ItemLine>& lines) {
  int count = 0;
  for (const ItemLine& line : lines) {
    if (line.item < 0 || line.item >= kItems) {
      throw ContentError({"items.txt", line.line, -1, -1, -1},
                         "item " + std::to_string(line.item) + " is not 0 to 25");
    }
    count = std::max(count, line.item + 1);
  }
  if (count == 0) throw ContentError({"items.txt"}, "lists no items: an issue has 1 to 26");
  return count;
}

std::string itemRange(int count) {
  return count == 1 ? "item 0" : "items 0 to " + std::to_string(count - 1);
}

// An issue of `count` items has a menu page for every 13 and an article for each item.
void checkSourceCounts(int count, std::size_t menus, std::size_t articles) {
  const auto pages = static_cast<std::size_t>(menuPagesFor(count));
  if (menus < pages) {
    throw ContentError({menuName(static_cast<int>(menus))},
                       menus == 0 ? "is missing: every issue has menu page 1"
                                  : "is missing: items.txt lists items past 12, which menu "
                                    "page 2 shows");
  }
  if (menus > pages) {
    throw ContentError({menuName(static_cast<int>(pages))},
                       pages == 1
                           ? "is one menu page too many: items.txt lists " + itemRange(count) +
                                 ", 13 or fewer, which menu page 1 shows alone"
                           : std::string("is one menu page too many: an issue has two"));
  }
  if (articles < static_cast<std::size_t>(count)) {
    const int item = static_cast<int>(articles);
    throw ContentError(
        {articleName(item)},
        "is missing: items.txt lists item " + std::to_string(item) + " (" + itemRange(count) + ")");
  }
  if (articles > static_cast<std::size_t>(count)) {
    throw ContentError({articleName(count)}, "has no item: items.txt lists " + itemRange(count));
  }
}

void checkItems(const std::vector<ItemLine>& lines, const std::array<TextPage, 2>& menus, int count,
                std::array<const ItemLine*, kItems>& byItem) {
  byItem.fill(nullptr);
  std::map<std::pair<int, int>, int> rowsTaken;
  for (const ItemLine& line : lines) {
    const Where where{"items.txt", line.line, -1, -1, -1};
    if (byItem[static_cast<std::size_t>(line.item)] != nullptr) {
      throw ContentError(where, "item " + std::to_string(line.item) + " is listed twice");
    }
    if (line.page != groupOf(line.item)) {
      throw ContentError(where, "item " + std::to_string(line.item) + " belongs on menu page " +
                                    std::to_string(groupOf(line.item)));
    }
    if (line.row < 0 || line.row >= kPageRows) {
      throw ContentError(where, "row " + std::to_string(line.row) + " is not 0 to 19");
    }
    if (!rowsTaken.emplace(std::pair{line.page, line.row}, line.item).second) {
      throw ContentError(where, "row " + std::to_string(line.row) + " already holds item " +
                                    std::to_string(rowsTaken[{line.page, line.row}]));
    }
    if (line.label.empty()) throw ContentError(where, "empty label");
    if (line.label.size() > kLabelLength) {
      Where at = where;
      at.column = line.labelColumn + kLabelLength;
      throw ContentError(at, "label longer than 55 characters");
    }
    // The label drawn plain must reproduce its menu row, blanks to the end included.
    const uint8_t* row =
        menus[static_cast<std::size_t>(line.page)].data() + line.row * kPageColumns;
    for (int col = kLabelColumn; col < kPageColumns; ++col) {
      const std::size_t k = static_cast<std::size_t>(col - kLabelColumn);
      const uint8_t want = k < line.label.size() ? line.label[k] : uint8_t{0x20};
      if (row[col] != want) {
        throw ContentError({menuName(line.page), line.row + 1, line.page, line.row, col},
                           "menu row does not match the label of item " +
                               std::to_string(line.item) + " (items.txt line " +
                               std::to_string(line.line) + ")");
      }
    }
    byItem[static_cast<std::size_t>(line.item)] = &line;
  }
  for (int item = 0; item < count; ++item) {
    if (byItem[static_cast<std::size_t>(item)] == nullptr) {
      throw ContentError({"items.txt"}, "item " + std::to_string(item) +
                                            " is missing: the items are numbered from 0 with no "
                                            "gaps, up to " +
                                            std::to_string(count - 1) + " here");
    }
  }
}

// The reader's decoder, applied the way the reader applies it: from the stream's offset to
// the end of its storage, into a buffer of the declared length.
bool decodesTo(LzwWorkArea& work, std::span<const uint8_t> stream,
               std::span<const uint8_t> expected) {
  std::vector<uint8_t> out(expected.size());
  const LzwOutcome outcome = lzwDecode(work, stream, out);
  if (expected.empty()) return true;  // a length of 0 keeps nothing
  return outcome.status == LzwStatus::complete && outcome.written == expected.size() &&
         std::equal(out.begin(), out.end(), expected.begin());
}

std::vector<uint8_t> flatten(const std::vector<TextPage>& pages) {
  std::vector<uint8_t> bytes;
  for (const TextPage& page : pages) bytes.insert(bytes.end(), page.begin(), page.end());
  return bytes;
}

void buildGroups(IssueTexts& texts) {
  auto work = std::make_unique<LzwWorkArea>();
  for (int group = 0; group < 2; ++group) {
    std::vector<uint8_t>& bytes = texts.articleGroups[static_cast<std::size_t>(group)];
    bytes.clear();
    const int first = group == 0 ? 0 : kItemsOnPage0;
    const int end = std::min(group == 0 ? kItemsOnPage0 : kItems, texts.itemCount);
    for (int item = first; item < end; ++item) {
      const std::vector<uint8_t> stream =
          lzwEncode(flatten(texts.articles[static_cast<std::size_t>(item)]));
      if (bytes.size() + stream.size() + kLeastFill > kGroupLimit) {
        throw ContentError({articleName(item)},
                           "article group " + std::to_string(group) + " grows to " +
                               std::to_string(bytes.size() + stream.size() + kLeastFill) +
                               " bytes with its fill, over 64 KB");
      }
      texts.articleOffsets[static_cast<std::size_t>(item)] = static_cast<uint16_t>(bytes.size());
      bytes.insert(bytes.end(), stream.begin(), stream.end());
    }
    // At least three zero bytes for the decoder's look-ahead, then up to a paragraph.
    std::size_t size = bytes.size() + kLeastFill;
    size = std::min((size + 15) / 16 * 16, kGroupLimit);
    texts.groupFill[static_cast<std::size_t>(group)] = size - bytes.size();
    bytes.resize(size, 0);
    for (int item = first; item < end; ++item) {
      const std::vector<uint8_t> article = flatten(texts.articles[static_cast<std::size_t>(item)]);
      const auto stream = std::span<const uint8_t>(bytes).subspan(
          texts.articleOffsets[static_cast<std::size_t>(item)]);
      if (!decodesTo(*work, stream, article)) {
        throw std::logic_error("the stream of item " + std::to_string(item) +
                               " does not decode back to its article");
      }
    }
  }
}

std::vector<uint8_t> encodeChecked(std::span<const uint8_t> data, const std::string& what) {
  std::vector<uint8_t> stream = lzwEncode(data);
  auto work = std::make_unique<LzwWorkArea>();
  if (!decodesTo(*work, stream, data)) {
    throw std::logic_error("the stream of " + what + " does not decode back");
  }
  return stream;
}

IndexedImage loadPicture(const std::filesystem::path& dir, const std::string& name, int width,
                         int height, int planes) {
  const std::vector<uint8_t> bytes = readSource(dir, name);
  IndexedImage image = readIndexedPng(bytes, name);
  if (image.width != width || image.height != height) {
    throw ContentError({name}, "is " + std::to_string(image.width) + " x " +
                                   std::to_string(image.height) + ", not " + std::to_string(width) +
                                   " x " + std::to_string(height));
  }
  const int colours = 1 << planes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (image.at(x, y) >= colours) {
        throw ContentError({name, -1, -1, y, x}, "colour " + std::to_string(image.at(x, y)) +
                                                     " needs more than " + std::to_string(planes) +
                                                     " plane" + (planes == 1 ? "" : "s"));
      }
    }
  }
  return image;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// `file` holds the strings: strings.txt, or contents.txt in an issue with a contents list.
std::vector<uint8_t> makePrompt(const IssueStrings& strings, const std::string& file) {
  for (const std::vector<uint8_t>* s : {&strings.title, &strings.prompt}) {
    if (std::find(s->begin(), s->end(), '$') != s->end()) {
      throw ContentError({file}, "a '$' would end the DOS string early");
    }
  }
  const std::size_t titleLine = strings.title.size() + 4;
  if (titleLine > kPageColumns) throw ContentError({file}, "title longer than 76");
  std::vector<uint8_t> prompt((kPageColumns - titleLine) / 2, ' ');
  prompt.push_back(0xFE);
  prompt.push_back(' ');
  append(prompt, strings.title);
  prompt.push_back(' ');
  prompt.push_back(0xFE);
  for (int i = 0; i < 3; ++i) append(prompt, {'\r', '\n'});
  append(prompt, strings.prompt);
  prompt.push_back('$');
  return prompt;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The strings the start-up places in the program's data segment, and the palette-register
// map beside them, each within the room it has there. `file` is the source it comes from
// (none: the builder's own).
void checkDataSegment(const BuiltIssue& issue, const std::string& stringsFile) {
  struct Placed {
    const char* what;
    const char* file;
    const std::vector<uint8_t>& bytes;
    uint32_t at, end;
  };
  const Placed placed[] = {
      {"the tunes' names", nullptr, issue.tuneFileNames, kTuneFileNamesAt, kLoadFailedMessageAt},
      {"the load failure message", nullptr, issue.loadFailedMessage, kLoadFailedMessageAt,
       kEgaPaletteMapAt},
      {"the palette-register map", "palettes/ega-map.txt", issue.egaPaletteMap, kEgaPaletteMapAt,
       kStartupPromptAt},
      {"the start-up prompt", stringsFile.c_str(), issue.startupPrompt, kStartupPromptAt,
       kDataSegmentBytes},
  };
  for (const Placed& p : placed) {
    const std::size_t room = p.end - p.at;
    if (p.bytes.size() <= room) continue;
    const std::string why = std::string(p.what) + " takes " + std::to_string(p.bytes.size()) +
                            " bytes, more than the " + std::to_string(room) +
                            " the program's data segment has for it";
    if (p.file == nullptr) throw std::logic_error(why);
    throw ContentError({p.file}, why);
  }
}

std::string fileKind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISCHR(info.st_mode)) return "a character device";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "not a regular file";
}

ContentError unreadable(const std::string& name, int error) {
  return ContentError({name}, std::string("cannot be read: ") + std::strerror(error));
}

ContentError notRegular(const std::string& name, const struct stat& info) {
  return ContentError({name}, "is " + fileKind(info) + ", not a regular file");
}

}  // namespace

std::vector<uint8_t> readInputFile(const std::filesystem::path& path, const std::string& name,
                                   std::size_t limit) {
  // A FIFO or a device is refused before it is opened (opening one can wait, or do something),
  // and the open does not wait either, in case one took the file's place meanwhile.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw unreadable(name, errno);
  if (!S_ISREG(info.st_mode)) throw notRegular(name, info);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw unreadable(name, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &info) != 0) throw unreadable(name, errno);
  if (!S_ISREG(info.st_mode)) throw notRegular(name, info);
  const ContentError tooLarge(
      {name}, "is larger than the " + std::to_string(limit) + " bytes the builder takes in a file");
  if (static_cast<uint64_t>(info.st_size) > limit) throw tooLarge;
  // Read up to one byte past the limit, so that a file that grows meanwhile is caught too.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > limit) throw tooLarge;
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable(name, errno);
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > limit) throw tooLarge;
  bytes.resize(have);
  return bytes;
}

std::vector<uint8_t> readSource(const std::filesystem::path& dir, const std::string& name) {
  return readInputFile(dir / name, name, kLargestInput);
}

IssueTexts makeIssueTexts(const std::vector<std::string>& menus, const std::string& items,
                          const std::vector<std::string>& articles) {
  IssueTexts texts;
  const std::vector<ItemLine> lines = readItems(items, "items.txt");
  texts.itemCount = countItems(lines);
  texts.menuPageCount = menuPagesFor(texts.itemCount);
  checkSourceCounts(texts.itemCount, menus.size(), articles.size());
  // A page the issue does not have stays blank.
  for (TextPage& page : texts.menuPages) page.fill(0x20);
  for (int page = 0; page < texts.menuPageCount; ++page) {
    texts.menuPages[static_cast<std::size_t>(page)] =
        readTextPages(menus[static_cast<std::size_t>(page)], menuName(page), 1, 1)[0];
  }
  std::array<const ItemLine*, kItems> byItem;
  checkItems(lines, texts.menuPages, texts.itemCount, byItem);
  texts.itemLabels.assign(static_cast<std::size_t>(kItems * kLabelLength), 0x20);
  for (int item = 0; item < texts.itemCount; ++item) {
    const ItemLine& line = *byItem[static_cast<std::size_t>(item)];
    const auto i = static_cast<std::size_t>(item);
    texts.itemRows[i] = line.row;
    texts.itemScreenOffsets[i] =
        static_cast<uint16_t>(kTextAreaTop + kTextRowBytes * line.row + kLabelColumn);
    texts.itemLabelOffsets[i] = static_cast<uint16_t>(kLabelLength * item);
    const uint8_t* row =
        texts.menuPages[static_cast<std::size_t>(line.page)].data() + line.row * kPageColumns;
    std::copy(row + kLabelColumn, row + kPageColumns,
              texts.itemLabels.begin() + texts.itemLabelOffsets[i]);
    int length = kLabelLength;
    while (length > 0 && row[kLabelColumn + length - 1] == 0x20) --length;
    texts.itemLabelLengths[i] = static_cast<uint8_t>(length);

    texts.articles[i] = readTextPages(articles[i], articleName(item), 1, kMaxArticlePages);
    texts.articleLastPage[i] = static_cast<uint16_t>(texts.articles[i].size() - 1);
  }
  texts.menuPageEnds = {static_cast<uint16_t>(std::min(texts.itemCount, kItemsOnPage0)),
                        static_cast<uint16_t>(texts.itemCount)};
  buildGroups(texts);
  return texts;
}

namespace {

// Refusals name the file inside the folder as the caller gave it, so that the message leads
// from where the user works to the file.
template <typename Make>
auto namingTheFolder(const std::filesystem::path& dir, Make make) {
  try {
    return make();
  } catch (const ContentError& e) {
    throw e.inFolder(dir.string());
  }
}

IssueTexts readTexts(const std::filesystem::path& dir) {
  const std::string items = asText(readSource(dir, "items.txt"));
  const int count = countItems(readItems(items, "items.txt"));
  // The files an issue of that many items has, and none of those it would have with more,
  // which would be left out unseen.
  auto present = [&](const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(dir / name, error));
  };
  // (One missing is refused by makeIssueTexts, from the count.)
  std::vector<std::string> menus;
  for (int page = 0; page < 2 && present(menuName(page)); ++page) {
    menus.push_back(asText(readSource(dir, menuName(page))));
  }
  std::vector<std::string> articles;
  for (int item = 0; item < kItems; ++item) {
    if (!present(articleName(item))) {
      if (item < count) break;
      continue;
    }
    if (item >= count) {
      throw ContentError({articleName(item)}, "has no item: items.txt lists " + itemRange(count));
    }
    articles.push_back(asText(readSource(dir, articleName(item))));
  }
  return makeIssueTexts(menus, items, articles);
}

constexpr const char* kContentsFile = "contents.txt";

// An issue with a contents list: the list, and the settings at its top.
struct Listed {
  Contents contents;
  IssueStrings strings;
};

// The list of an issue that has one; none for the hand-drawn form.
std::optional<Listed> readListed(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir / kContentsFile, error))) {
    return std::nullopt;
  }
  Listed listed;
  listed.contents = readContents(asText(readSource(dir, kContentsFile)), kContentsFile);
  listed.strings = readStrings(listed.contents.settings, kContentsFile);
  return listed;
}

std::u32string charsOf(const std::vector<uint8_t>& cp437) {
  const text::Utf8Result utf8 = text::decodeUtf8(text::cp437ToUtf8(cp437.data(), cp437.size()));
  return {utf8.chars.begin(), utf8.chars.end()};
}

// The menus and items made from the list and the articles laid out from their text (or
// taken as drawn), then checked as hand-drawn texts are.
IssueTexts textsFromList(const std::filesystem::path& dir, const Listed& listed) {
  const std::vector<ContentsEntry>& entries = listed.contents.articles;
  const std::u32string masthead = mastheadOf(charsOf(listed.strings.title));
  const Menus menus = makeMenus(entries, masthead);
  std::vector<std::string> articles;
  for (const ContentsEntry& entry : entries) {
    const std::string text = asText(readSource(dir, entry.file));
    if (entry.drawn) {
      articles.push_back(text);
      continue;
    }
    const int names = static_cast<int>(masthead.size() + entry.title.size());
    if (names > kFrameTitleRoom) {
      throw ContentError({kContentsFile, entry.line, -1, -1, -1},
                         "the issue's title and this article's take " + std::to_string(names) +
                             " characters together; the pages' top line has room for " +
                             std::to_string(kFrameTitleRoom));
    }
    articles.push_back(layoutArticle(text, entry.file, masthead, entry.title));
  }
  try {
    return makeIssueTexts(menus.pages, menus.items, articles);
  } catch (const ContentError& e) {
    // The checks name an article by its number; here it is the file the list names, and
    // the lines of a laid-out article are not those of its text.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (e.where().file != articleName(static_cast<int>(i))) continue;
      Where where = e.where();
      where.file = entries[i].file;
      if (!entries[i].drawn) where.line = where.column = -1;
      throw ContentError(where, e.message());
    }
    throw;
  }
}

IssueTexts textsOf(const std::filesystem::path& dir) {
  const std::optional<Listed> listed = readListed(dir);
  return listed ? textsFromList(dir, *listed) : readTexts(dir);
}

std::vector<uint8_t> readFarewell(const std::filesystem::path& dir, const std::string& name) {
  std::vector<uint8_t> screen = readSource(dir, name);
  if (screen.size() != kFarewellBytes) {
    throw ContentError(
        {name}, "is " + std::to_string(screen.size()) + " bytes, not 13 rows of 80 cells (2080)");
  }
  return screen;
}

}  // namespace

IssueTexts readIssueTexts(const std::filesystem::path& dir) {
  return namingTheFolder(dir, [&] { return textsOf(dir); });
}

std::vector<IssueTune> readTunes(const std::filesystem::path& dir, const IssueStrings& strings,
                                 const std::string& stringsFile) {
  const Where where{stringsFile, strings.tunesLine, -1, -1, -1};
  if (strings.tunesLine >= 0 && strings.tunes.empty()) {
    throw ContentError(where, "'tunes' names no file: one to three, or leave the line out");
  }
  if (strings.tunes.size() > kMaxIssueTunes) {
    throw ContentError(where, "'tunes' names " + std::to_string(strings.tunes.size()) +
                                  " files, more than the program's three");
  }
  std::vector<IssueTune> tunes;
  for (const std::string& name : strings.tunes) {
    if (!isDosFileName(name)) {
      throw ContentError(where, "tune '" + name +
                                    "' is no DOS 8.3 name (1 to 8 letters, digits, '_' or '-', "
                                    "then a dot and 1 to 3 more), the name the program opens");
    }
    for (const IssueTune& other : tunes) {
      if (std::equal(other.fileName.begin(), other.fileName.end(), name.begin(), name.end(),
                     [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                     })) {
        throw ContentError(where, "tune '" + name + "' is named twice (DOS names ignore case)");
      }
    }
    tunes.push_back({name, readSource(dir, name)});
  }
  return tunes;
}

std::vector<uint8_t> tuneFileNames(const std::vector<IssueTune>& tunes) {
  std::vector<uint8_t> names;
  for (std::size_t slot = 0; slot < 3; ++slot) {
    const std::string name =
        tunes.empty() ? "zarnetix.00" + std::to_string(slot) : tunes[slot % tunes.size()].fileName;
    append(names, bytesOf(name));
    names.resize((slot + 1) * 13, 0);
  }
  return names;
}

std::vector<uint8_t> planarImage(const IndexedImage& image, int planes) {
  std::vector<uint8_t> out;
  for (int plane = planes - 1; plane >= 0; --plane)
    append(out, bitPlane(image, plane, image.height));
  return out;
}

std::vector<uint8_t> bitPlane(const IndexedImage& image, int plane, int lines) {
  const int bytesPerLine = image.width / 8;
  std::vector<uint8_t> out(static_cast<std::size_t>(bytesPerLine) * lines, 0);
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < bytesPerLine * 8; ++x) {
      if ((image.at(x, y) >> plane) & 1) {
        out[static_cast<std::size_t>(y * bytesPerLine + x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

namespace {

BuiltIssue buildAll(const std::filesystem::path& dir) {
  BuiltIssue issue;
  const std::optional<Listed> listed = readListed(dir);
  issue.texts = listed ? textsFromList(dir, *listed) : readTexts(dir);
  issue.font = readFont(asText(readSource(dir, "font.txt")), "font.txt");
  issue.mainPalette =
      readColourRows(asText(readSource(dir, "palettes/main.txt")), "palettes/main.txt", 16, 3);
  issue.titlePalette =
      readColourRows(asText(readSource(dir, "palettes/title.txt")), "palettes/title.txt", 16, 3);
  issue.pulseTable =
      readColourRows(asText(readSource(dir, "palettes/pulse.txt")), "palettes/pulse.txt", 16, 6);
  issue.egaPaletteMap =
      readNumbers(asText(readSource(dir, "palettes/ega-map.txt")), "palettes/ega-map.txt", 17);

  const std::string stringsFile = listed ? kContentsFile : "strings.txt";
  const IssueStrings strings =
      listed ? listed->strings : readStrings(asText(readSource(dir, stringsFile)), stringsFile);
  issue.startupPrompt = makePrompt(strings, stringsFile);
  issue.title = text::cp437ToUtf8(strings.title.data(), strings.title.size());
  issue.tunes = readTunes(dir, strings, stringsFile);
  issue.tuneFileNames = tuneFileNames(issue.tunes);
  issue.loadFailedMessage = bytesOf("\r\n\n\aModule Not Found\r\n$");
  checkDataSegment(issue, stringsFile);

  // The farewell screen: the file the settings name (its text, or its cells when it ends in
  // .bin), else farewell.bin beside hand-drawn texts, else one made from the title.
  if (!strings.farewell.empty()) {
    const std::string name = pathInIssue(strings.farewell, stringsFile, strings.farewellLine);
    issue.farewellScreen = name.ends_with(".bin")
                               ? readFarewell(dir, name)
                               : farewellFromText(asText(readSource(dir, name)), name);
  } else if (listed) {
    issue.farewellScreen = defaultFarewell(charsOf(strings.title));
  } else {
    issue.farewellScreen = readFarewell(dir, "farewell.bin");
  }

  const IndexedImage title =
      loadPicture(dir, "pictures/title.png", kTitleWidth, kTitleShownLines + 1, 2);
  // The extra row is carried by plane 0 alone.
  for (int x = 0; x < kTitleWidth; ++x) {
    if (title.at(x, kTitleShownLines) > 1) {
      throw ContentError({"pictures/title.png", -1, -1, kTitleShownLines, x},
                         "the last row is carried by plane 0 alone: colours 0 and 1 only");
    }
  }
  const std::vector<uint8_t> plane0 = bitPlane(title, 0, kTitleShownLines + 1);
  const std::vector<uint8_t> plane1 = bitPlane(title, 1, kTitleShownLines);
  issue.titlePlanes = {encodeChecked(plane0, "title plane 0"),
                       encodeChecked(plane1, "title plane 1")};
  // The decoder keeps its place in a stream as a 16-bit offset.
  for (const std::vector<uint8_t>& stream : issue.titlePlanes) {
    if (stream.size() + kLeastFill > kGroupLimit) {
      throw ContentError({"pictures/title.png"}, "a title plane compresses to " +
                                                     std::to_string(stream.size()) +
                                                     " bytes, over 64 KB with its fill");
    }
  }
  issue.titlePlaneLengths = {plane0.size(), plane1.size()};

  for (const char* side : {"left", "right"}) {
    append(
        issue.backgroundArt,
        planarImage(
            loadPicture(dir, std::string("pictures/background-") + side + ".png", 184, 216, 1), 1));
  }
  issue.frameImage = planarImage(loadPicture(dir, "pictures/frame.png", 640, 50, 4), 4);
  issue.bannerImage = planarImage(loadPicture(dir, "pictures/banner.png", 640, 80, 4), 4);
  for (const char* button : {"left", "right", "up", "down", "esc", "enter"}) {
    append(issue.pressedButtons,
           planarImage(
               loadPicture(dir, std::string("pictures/button-") + button + ".png", 56, 30, 4), 4));
  }
  for (int key = 1; key <= 4; ++key) {
    append(issue.keyCapImages,
           planarImage(
               loadPicture(dir, "pictures/keycap-f" + std::to_string(key) + ".png", 16, 13, 4), 4));
  }
  return issue;
}

}  // namespace

BuiltIssue buildIssue(const std::filesystem::path& dir) {
  return namingTheFolder(dir, [&] { return buildAll(dir); });
}

std::vector<uint8_t> decodeStream(std::span<const uint8_t> stream, const std::string& file) {
  if (stream.size() < 2) throw ContentError({file}, "no length field");
  const std::size_t length = static_cast<std::size_t>(stream[0] | stream[1] << 8);
  std::vector<uint8_t> data(length);
  if (length == 0) return data;
  auto work = std::make_unique<LzwWorkArea>();
  const LzwOutcome outcome = lzwDecode(*work, stream, data);
  if (outcome.status == LzwStatus::invalidCode) {
    throw ContentError({file},
                       "a code names no entry after " + std::to_string(outcome.written) + " bytes");
  }
  if (outcome.status == LzwStatus::overrun) {
    throw ContentError(
        {file}, "the last string runs past the declared " + std::to_string(length) + " bytes");
  }
  // The decoder reads bytes past a stream's end as zero, and after the last string it looks
  // at one more code, which changes nothing written. So the stream holds every code it needs
  // when the decoding comes out the same with ones past its end: the look-ahead code may run
  // past it, the codes of the declared bytes may not.
  std::vector<uint8_t> ones(stream.begin(), stream.end());
  ones.resize(ones.size() + 16, 0xFF);
  std::vector<uint8_t> again(length);
  const LzwOutcome check = lzwDecode(*work, ones, again);
  if (check.status != LzwStatus::complete || again != data) {
    throw ContentError({file},
                       "the stream ends before its declared " + std::to_string(length) + " bytes");
  }
  return data;
}

std::vector<uint8_t> decodeArticle(const IssueTexts& texts, int item) {
  const auto i = static_cast<std::size_t>(item);
  const std::vector<uint8_t>& group = texts.articleGroups[static_cast<std::size_t>(groupOf(item))];
  std::vector<uint8_t> out(static_cast<std::size_t>(texts.articleLastPage[i] + 1) * 1600);
  auto work = std::make_unique<LzwWorkArea>();
  lzwDecode(*work, std::span<const uint8_t>(group).subspan(texts.articleOffsets[i]), out);
  return out;
}

}  // namespace tarv::issue
