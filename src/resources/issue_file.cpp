#include "resources/issue_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "resources/lzw.h"

namespace tarv {

namespace {

constexpr std::size_t kGroupLimit = 0x10000;  // the decoder keeps its place as 16 bits
constexpr std::size_t kLabelBytes = std::size_t(kItemCount) * kLabelChars;
constexpr int kItemsOnPage0 = 13;
constexpr int kLastPageLimit = 9;  // the reader's article buffer holds ten pages
constexpr int kTextAreaTop = 7680, kTextRowBytes = 1280, kLabelColumn = 25, kTextRows = 20;
constexpr std::size_t kTuneNameRoom = 13;  // an 8.3 name and its zero
constexpr std::size_t kMaxTuneBytes = std::size_t(4) << 20;
constexpr std::size_t kMaxTunesRecord = kMaxIssueTunes * (1 + 12 + 4 + kMaxTuneBytes);

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool isValidUtf8(std::span<const uint8_t> s) {
  for (std::size_t i = 0; i < s.size();) {
    const uint8_t c = s[i];
    const std::size_t extra = c < 0x80             ? 0
                              : (c & 0xE0) == 0xC0 ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 4;
    if (extra == 4 || s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

uint32_t little32(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

template <std::size_t N>
std::array<uint16_t, N> words(std::span<const uint8_t> bytes) {
  std::array<uint16_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

// The file's records by name, each taken once by what it holds.
class Records {
 public:
  Records(std::span<const uint8_t> file, const std::string& name) : name_(name) {
    if (file.size() < kIssueFileMagicBytes ||
        std::memcmp(file.data(), kIssueFileMagic, kIssueFileMagicBytes) != 0) {
      throw refuse("not an issue file (no issue file header)");
    }
    std::size_t pos = kIssueFileMagicBytes;
    while (pos < file.size()) {
      const std::size_t nameLength = file[pos++];
      if (file.size() - pos < nameLength + 4) throw refuse("a record is cut short");
      std::string record(file.begin() + std::ptrdiff_t(pos),
                         file.begin() + std::ptrdiff_t(pos + nameLength));
      pos += nameLength;
      const std::size_t size = little32(file, pos);
      pos += 4;
      if (file.size() - pos < size) throw refuse("the record " + record + " is cut short");
      if (!records_.emplace(record, file.subspan(pos, size)).second) {
        throw refuse("the record " + record + " comes twice");
      }
      pos += size;
    }
  }

  // A record that must be there, of `least` to `most` bytes.
  std::span<const uint8_t> take(const std::string& record, std::size_t least, std::size_t most) {
    const auto it = records_.find(record);
    if (it == records_.end()) throw refuse("has no " + record + " record");
    const std::size_t size = it->second.size();
    if (size < least || size > most) {
      throw refuse("the record " + record + " is " + std::to_string(size) + " bytes, not " +
                   (least == most ? std::to_string(least)
                                  : std::to_string(least) + " to " + std::to_string(most)));
    }
    const std::span<const uint8_t> bytes = it->second;
    records_.erase(it);
    return bytes;
  }
  std::span<const uint8_t> take(const std::string& record, std::size_t size) {
    return take(record, size, size);
  }
  // One the program has no use for: let go, if it is there.
  void skip(const std::string& record) { records_.erase(record); }

  // After all were taken: none is left that this reader does not know.
  void checkAllTaken() {
    if (!records_.empty())
      throw refuse("has a record this reader does not know, " + records_.begin()->first);
  }

  IssueFileError refuse(const std::string& why) const { return IssueFileError(name_, why); }

 private:
  const std::string& name_;
  std::map<std::string, std::span<const uint8_t>> records_;
};

// A table of colour components or register numbers, each 0 to 63 as the DAC and the
// palette registers take them.
std::span<const uint8_t> sixBit(Records& records, const char* record, std::size_t size) {
  const std::span<const uint8_t> bytes = records.take(record, size);
  if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b > 63; })) {
    throw records.refuse(std::string("the record ") + record + " holds a value over 63");
  }
  return bytes;
}

// A DOS string at its place in the data segment: it ends in '$' within its room.
std::span<const uint8_t> dosString(Records& records, const char* record, std::size_t room) {
  const std::span<const uint8_t> bytes = records.take(record, 1, room);
  if (bytes.back() != '$') {
    throw records.refuse(std::string("the record ") + record + " does not end in '$'");
  }
  return bytes;
}

// Whether `stream` decodes with the reader's decoder, as the reader applies it, to exactly
// `length` bytes, and holds every code of them. The decoder reads bytes past a stream's
// end as zero, and after the last string it looks at one more code, which changes nothing
// written: so a stream cut short shows as a decoding that changes when ones follow it.
bool decodesTo(LzwWorkArea& work, std::span<const uint8_t> stream, std::size_t length) {
  std::vector<uint8_t> out(length);
  const LzwOutcome outcome = lzwDecode(work, stream, out);
  if (outcome.status != LzwStatus::complete || outcome.written != length) return false;
  std::vector<uint8_t> ones(stream.begin(), stream.end());
  ones.resize(ones.size() + 16, 0xFF);
  std::vector<uint8_t> again(length);
  const LzwOutcome check = lzwDecode(work, ones, again);
  return check.status == LzwStatus::complete && again == out;
}

std::vector<IssueFile::Tune> readTunes(Records& records) {
  const std::span<const uint8_t> v = records.take("tunes", 0, kMaxTunesRecord);
  std::vector<IssueFile::Tune> tunes;
  std::size_t pos = 0;
  while (pos < v.size()) {
    if (tunes.size() == kMaxIssueTunes) throw records.refuse("brings more than three tunes");
    const std::size_t nameLength = v[pos++];
    if (v.size() - pos < nameLength + 4) throw records.refuse("a tune is cut short");
    IssueFile::Tune tune;
    tune.fileName.assign(v.begin() + std::ptrdiff_t(pos),
                         v.begin() + std::ptrdiff_t(pos + nameLength));
    pos += nameLength;
    if (!isDosFileName(tune.fileName)) {
      throw records.refuse("a tune's name is no DOS 8.3 name: '" + tune.fileName + "'");
    }
    for (const IssueFile::Tune& other : tunes) {
      if (sameName(other.fileName, tune.fileName)) {
        throw records.refuse("two tunes are named " + tune.fileName);
      }
    }
    const std::size_t size = little32(v, pos);
    pos += 4;
    if (v.size() - pos < size) throw records.refuse("the tune " + tune.fileName + " is cut short");
    if (size > kMaxTuneBytes) throw records.refuse("the tune " + tune.fileName + " is over 4 MB");
    tune.bytes = v.subspan(pos, size);
    pos += size;
    tunes.push_back(std::move(tune));
  }
  return tunes;
}

// The three names the program opens its tunes by, 13 bytes apart: each an 8.3 name ended by
// a zero in its room, and one of the issue's own tunes where it brings them.
void checkTuneNames(Records& records, std::span<const uint8_t> names,
                    const std::vector<IssueFile::Tune>& tunes) {
  for (std::size_t slot = 0; slot < 3; ++slot) {
    const std::span<const uint8_t> room = names.subspan(slot * kTuneNameRoom, kTuneNameRoom);
    const auto end = std::find(room.begin(), room.end(), uint8_t(0));
    const std::string name(room.begin(), end);
    const std::string which = "tune name " + std::to_string(slot + 1);
    if (end == room.end()) throw records.refuse(which + " is not ended by a zero in its room");
    if (!isDosFileName(name)) {
      std::string why = which + " is no DOS 8.3 name: '";
      why += name;
      why += "'";
      throw records.refuse(why);
    }
    if (!tunes.empty() && std::none_of(tunes.begin(), tunes.end(), [&](const auto& tune) {
          return sameName(tune.fileName, name);
        })) {
      std::string why = which + ", ";
      why += name;
      why += ", is none of the issue's tunes";
      throw records.refuse(why);
    }
  }
}

std::string itemName(int item) { return "item " + std::to_string(item); }

// The item tables, for the items the issue has: each label on a row of the text area within
// the labels, each article within its group and decoding to its pages.
void checkItems(Records& records, const IssueAssets& a) {
  const int count = a.itemCount;
  auto work = std::make_unique<LzwWorkArea>();
  for (int item = 0; item < count; ++item) {
    const auto i = std::size_t(item);
    const int place = a.itemScreenOffsets[i] - kTextAreaTop - kLabelColumn;
    if (place < 0 || place % kTextRowBytes != 0 || place / kTextRowBytes >= kTextRows) {
      throw records.refuse(itemName(item) + "'s label is not at column 26 of a text row");
    }
    if (a.itemLabelLengths[i] > kLabelChars ||
        std::size_t(a.itemLabelOffsets[i]) + a.itemLabelLengths[i] > kLabelBytes) {
      throw records.refuse(itemName(item) + "'s label lies outside the labels");
    }
    const std::size_t group = item < a.menuPageEnds[0] ? 0 : 1;
    const std::span<const uint8_t> bytes = a.articleGroups[group];
    if (a.articleOffsets[i] >= bytes.size()) {
      throw records.refuse(itemName(item) + "'s article starts at byte " +
                           std::to_string(a.articleOffsets[i]) + ", past the " +
                           std::to_string(bytes.size()) + " of article group " +
                           std::to_string(group));
    }
    if (a.articleLastPage[i] > kLastPageLimit) {
      throw records.refuse(itemName(item) + "'s article has more than 10 pages");
    }
    const std::size_t length = (a.articleLastPage[i] + 1u) * std::size_t(kTextPageBytes);
    if (!decodesTo(*work, bytes.subspan(a.articleOffsets[i]), length)) {
      throw records.refuse(itemName(item) + "'s article does not decode to its " +
                           std::to_string(a.articleLastPage[i] + 1) + " pages (" +
                           std::to_string(length) + " bytes)");
    }
  }
  for (std::size_t plane = 0; plane < 2; ++plane) {
    const std::size_t length = plane == 0 ? kTitlePlane0Bytes : kTitlePlane1Bytes;
    if (!decodesTo(*work, a.titlePlanes[plane], length)) {
      throw records.refuse("title plane " + std::to_string(plane) + " does not decode to its " +
                           std::to_string(length) + " bytes");
    }
  }
}

}  // namespace

bool isDosFileName(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot, name.size());
  if (base < 1 || base > 8) return false;
  if (dot != std::string::npos && (name.size() - dot - 1 < 1 || name.size() - dot - 1 > 3)) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (i == dot) continue;
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

IssueFile IssueFile::load(std::vector<uint8_t> bytes, const std::string& name) {
  IssueFile file;
  file.bytes_ = std::move(bytes);
  Records records(file.bytes_, name);
  IssueAssets& a = file.assets_;

  const std::span<const uint8_t> itemCount = records.take("itemCount", 2);
  const std::span<const uint8_t> menuPageCount = records.take("menuPageCount", 2);
  a.itemCount = uint16_t(itemCount[0] | itemCount[1] << 8);
  a.menuPageCount = uint16_t(menuPageCount[0] | menuPageCount[1] << 8);
  if (a.itemCount < 1 || a.itemCount > kItemCount) {
    throw records.refuse("lists " + std::to_string(a.itemCount) + " items, not 1 to 26");
  }
  if (a.menuPageCount != (a.itemCount > kItemsOnPage0 ? 2 : 1)) {
    throw records.refuse("has " + std::to_string(a.menuPageCount) + " menu pages for " +
                         std::to_string(a.itemCount) + " items, 13 to a page");
  }
  a.menuPageEnds = words<2>(records.take("menuPageEnds", 4));
  if (a.menuPageEnds[0] != std::min<int>(a.itemCount, kItemsOnPage0) ||
      a.menuPageEnds[1] != a.itemCount) {
    throw records.refuse("its menu pages end at items " + std::to_string(a.menuPageEnds[0]) +
                         " and " + std::to_string(a.menuPageEnds[1]) + ", not " +
                         std::to_string(std::min<int>(a.itemCount, kItemsOnPage0)) + " and " +
                         std::to_string(a.itemCount));
  }

  a.menuPages = records.take("menuPages", 2 * kTextPageBytes);
  a.itemLabels = records.take("itemLabels", kLabelBytes);
  a.itemScreenOffsets = words<kItemCount>(records.take("itemScreenOffsets", 2 * kItemCount));
  a.itemLabelOffsets = words<kItemCount>(records.take("itemLabelOffsets", 2 * kItemCount));
  a.articleOffsets = words<kItemCount>(records.take("articleOffsets", 2 * kItemCount));
  a.articleLastPage = words<kItemCount>(records.take("articleLastPage", 2 * kItemCount));
  const std::span<const uint8_t> lengths = records.take("itemLabelLengths", kItemCount);
  std::copy(lengths.begin(), lengths.end(), a.itemLabelLengths.begin());
  a.articleGroups = {records.take("articleGroup0", 0, kGroupLimit),
                     records.take("articleGroup1", 0, kGroupLimit)};
  records.skip("groupFill");  // what the builder's tables show; the reader needs none

  a.font = records.take("font", 4096);
  a.mainPalette = sixBit(records, "mainPalette", 48);
  a.titlePalette = sixBit(records, "titlePalette", 48);
  a.pulseTable = sixBit(records, "pulseTable", 96);
  a.egaPaletteMap = sixBit(records, "egaPaletteMap", 17);
  a.tuneFileNames = records.take("tuneFileNames", 3 * kTuneNameRoom);
  a.loadFailedMessage =
      dosString(records, "loadFailedMessage", kEgaPaletteMapAt - kLoadFailedMessageAt);
  a.startupPrompt = dosString(records, "startupPrompt", kDataSegmentBytes - kStartupPromptAt);

  a.farewellScreen = records.take("farewellScreen", 13 * 80 * 2);
  a.titlePlanes = {records.take("titlePlane0", 2, kGroupLimit),
                   records.take("titlePlane1", 2, kGroupLimit)};
  a.backgroundArt = records.take("backgroundArt", 2 * 23 * 216);
  a.frameImage = records.take("frameImage", 80 * 50 * 4);
  a.bannerImage = records.take("bannerImage", 80 * 80 * 4);
  a.pressedButtons = records.take("pressedButtons", 6 * 7 * 30 * 4);
  a.keyCapImages = records.take("keyCapImages", 4 * 2 * 13 * 4);

  const std::span<const uint8_t> title = records.take("title", 0, kMaxTitleBytes);
  if (!isValidUtf8(title) ||
      std::any_of(title.begin(), title.end(), [](uint8_t c) { return c < 0x20 || c == 0x7F; })) {
    throw records.refuse("its title is not a line of UTF-8 text");
  }
  file.title_.assign(title.begin(), title.end());
  file.tunes_ = readTunes(records);
  checkTuneNames(records, a.tuneFileNames, file.tunes_);
  records.checkAllTaken();
  checkItems(records, a);
  return file;
}

}  // namespace tarv
