// What the builder gives out: the generated C++ source the program links in, a binary image
// of the same assets (for dump and tables), the texts as UTF-8 and the derived tables.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "resources/issue_file.h"
#include "resources/lzw.h"
#include "text/cp437.h"
#include "tools/issue-builder/issue.h"

namespace tarv::issue {
namespace {

constexpr const char* kImageMagic = kIssueFileMagic;
constexpr std::size_t kMagicBytes = kIssueFileMagicBytes;

void writeBytes(std::ostream& out, const char* name, std::span<const uint8_t> bytes) {
  out << "alignas(16) constexpr uint8_t " << name << "[" << std::max<std::size_t>(bytes.size(), 1)
      << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i]);
    out << hex;
  }
  out << "\n};\n";
}

template <std::size_t N, typename T>
std::string listOf(const std::array<T, N>& values) {
  std::string s = "{";
  for (std::size_t i = 0; i < N; ++i) s += (i ? ", " : "") + std::to_string(values[i]);
  return s + "}";
}

std::vector<uint8_t> littleEndian(std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

template <std::size_t N>
void wordsFrom(std::span<const uint8_t> bytes, std::array<uint16_t, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
}

// The image's records, in the order they are written.
struct Record {
  const char* name;
  std::size_t size;  // 0: any size
  std::function<std::vector<uint8_t>(const BuiltIssue&)> get;
  std::function<void(BuiltIssue&, std::span<const uint8_t>)> set;
};

template <typename T>
Record bytesRecord(const char* name, std::size_t size, T BuiltIssue::*member) {
  return {name, size,
          [member](const BuiltIssue& b) {
            return std::vector<uint8_t>(std::begin(b.*member), std::end(b.*member));
          },
          [member](BuiltIssue& b, std::span<const uint8_t> v) {
            if constexpr (std::is_same_v<T, Font>) {
              std::copy(v.begin(), v.end(), (b.*member).begin());
            } else {
              (b.*member).assign(v.begin(), v.end());
            }
          }};
}

template <std::size_t N>
Record wordsRecord(const char* name, std::array<uint16_t, N> IssueTexts::*member) {
  return {name, 2 * N, [member](const BuiltIssue& b) { return littleEndian(b.texts.*member); },
          [member](BuiltIssue& b, std::span<const uint8_t> v) { wordsFrom(v, b.texts.*member); }};
}

Record countRecord(const char* name, int IssueTexts::*member) {
  return {
      name, 2,
      [member](const BuiltIssue& b) {
        const uint16_t count = static_cast<uint16_t>(b.texts.*member);
        return littleEndian(std::span(&count, 1));
      },
      [member](BuiltIssue& b, std::span<const uint8_t> v) { b.texts.*member = v[0] | v[1] << 8; }};
}

// The tunes back to back, each as its name's length (a byte), its name, its length (four
// bytes, the lowest first) and its bytes; none for an issue that brings none.
std::vector<uint8_t> tunesRecord(const std::vector<IssueTune>& tunes) {
  std::vector<uint8_t> bytes;
  for (const IssueTune& tune : tunes) {
    bytes.push_back(static_cast<uint8_t>(tune.fileName.size()));
    bytes.insert(bytes.end(), tune.fileName.begin(), tune.fileName.end());
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(tune.bytes.size() >> shift));
    }
    bytes.insert(bytes.end(), tune.bytes.begin(), tune.bytes.end());
  }
  return bytes;
}

// The record back as tunes: refused unless it is whole (the loader's checks are the thorough
// ones; this is what dump and tables need).
std::vector<IssueTune> tunesFrom(std::span<const uint8_t> v) {
  std::vector<IssueTune> tunes;
  std::size_t pos = 0;
  while (pos < v.size()) {
    const std::size_t nameLength = v[pos++];
    if (v.size() - pos < nameLength + 4) throw std::runtime_error("a tune is cut short");
    IssueTune tune;
    tune.fileName.assign(v.begin() + static_cast<std::ptrdiff_t>(pos),
                         v.begin() + static_cast<std::ptrdiff_t>(pos + nameLength));
    pos += nameLength;
    std::size_t size = 0;
    for (int k = 0; k < 4; ++k) size |= static_cast<std::size_t>(v[pos++]) << (8 * k);
    if (v.size() - pos < size) throw std::runtime_error("a tune is cut short");
    tune.bytes.assign(v.begin() + static_cast<std::ptrdiff_t>(pos),
                      v.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    tunes.push_back(std::move(tune));
  }
  return tunes;
}

std::vector<Record> records() {
  using B = BuiltIssue;
  std::vector<Record> r;
  r.push_back({"menuPages", 3200,
               [](const B& b) {
                 std::vector<uint8_t> v(b.texts.menuPages[0].begin(), b.texts.menuPages[0].end());
                 v.insert(v.end(), b.texts.menuPages[1].begin(), b.texts.menuPages[1].end());
                 return v;
               },
               [](B& b, std::span<const uint8_t> v) {
                 std::copy(v.begin(), v.begin() + 1600, b.texts.menuPages[0].begin());
                 std::copy(v.begin() + 1600, v.end(), b.texts.menuPages[1].begin());
               }});
  r.push_back(
      {"itemLabels", kItems * kLabelLength, [](const B& b) { return b.texts.itemLabels; },
       [](B& b, std::span<const uint8_t> v) { b.texts.itemLabels.assign(v.begin(), v.end()); }});
  r.push_back(wordsRecord("itemScreenOffsets", &IssueTexts::itemScreenOffsets));
  r.push_back(wordsRecord("itemLabelOffsets", &IssueTexts::itemLabelOffsets));
  r.push_back(wordsRecord("articleOffsets", &IssueTexts::articleOffsets));
  r.push_back(wordsRecord("articleLastPage", &IssueTexts::articleLastPage));
  r.push_back(wordsRecord("menuPageEnds", &IssueTexts::menuPageEnds));
  r.push_back({"itemLabelLengths", kItems,
               [](const B& b) {
                 return std::vector<uint8_t>(b.texts.itemLabelLengths.begin(),
                                             b.texts.itemLabelLengths.end());
               },
               [](B& b, std::span<const uint8_t> v) {
                 std::copy(v.begin(), v.end(), b.texts.itemLabelLengths.begin());
               }});
  for (int g = 0; g < 2; ++g) {
    r.push_back({g == 0 ? "articleGroup0" : "articleGroup1", 0,
                 [g](const B& b) { return b.texts.articleGroups[static_cast<std::size_t>(g)]; },
                 [g](B& b, std::span<const uint8_t> v) {
                   b.texts.articleGroups[static_cast<std::size_t>(g)].assign(v.begin(), v.end());
                 }});
    r.push_back({g == 0 ? "titlePlane0" : "titlePlane1", 0,
                 [g](const B& b) { return b.titlePlanes[static_cast<std::size_t>(g)]; },
                 [g](B& b, std::span<const uint8_t> v) {
                   b.titlePlanes[static_cast<std::size_t>(g)].assign(v.begin(), v.end());
                 }});
  }
  r.push_back({"groupFill", 2,
               [](const B& b) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(b.texts.groupFill[0]),
                                             static_cast<uint8_t>(b.texts.groupFill[1])};
               },
               [](B& b, std::span<const uint8_t> v) {
                 b.texts.groupFill = {v[0], v[1]};
               }});
  r.push_back(bytesRecord("font", 4096, &B::font));
  r.push_back(bytesRecord("mainPalette", 48, &B::mainPalette));
  r.push_back(bytesRecord("titlePalette", 48, &B::titlePalette));
  r.push_back(bytesRecord("pulseTable", 96, &B::pulseTable));
  r.push_back(bytesRecord("egaPaletteMap", 17, &B::egaPaletteMap));
  r.push_back(bytesRecord("tuneFileNames", 39, &B::tuneFileNames));
  r.push_back(bytesRecord("loadFailedMessage", 23, &B::loadFailedMessage));
  r.push_back(bytesRecord("startupPrompt", 0, &B::startupPrompt));
  r.push_back(bytesRecord("farewellScreen", 2080, &B::farewellScreen));
  r.push_back(bytesRecord("backgroundArt", 2 * 4968, &B::backgroundArt));
  r.push_back(bytesRecord("frameImage", 16000, &B::frameImage));
  r.push_back(bytesRecord("bannerImage", 25600, &B::bannerImage));
  r.push_back(bytesRecord("pressedButtons", 6 * 840, &B::pressedButtons));
  r.push_back(bytesRecord("keyCapImages", 4 * 104, &B::keyCapImages));
  r.push_back(countRecord("itemCount", &IssueTexts::itemCount));
  r.push_back(countRecord("menuPageCount", &IssueTexts::menuPageCount));
  r.push_back({"title", 0,
               [](const B& b) { return std::vector<uint8_t>(b.title.begin(), b.title.end()); },
               [](B& b, std::span<const uint8_t> v) { b.title.assign(v.begin(), v.end()); }});
  r.push_back({"tunes", 0, [](const B& b) { return tunesRecord(b.tunes); },
               [](B& b, std::span<const uint8_t> v) { b.tunes = tunesFrom(v); }});
  return r;
}

void trimmedLine(std::ostream& out, const uint8_t* row) {
  int length = kPageColumns;
  while (length > 0 && row[length - 1] == 0x20) --length;
  out << text::cp437ToUtf8(row, static_cast<std::size_t>(length)) << "\n";
}

void writePage(std::ostream& out, const uint8_t* page) {
  for (int row = 0; row < kPageRows; ++row) trimmedLine(out, page + row * kPageColumns);
}

std::string hex4(unsigned value) {
  char s[8];
  std::snprintf(s, sizeof s, "%04Xh", value);
  return s;
}

}  // namespace

void writeAssetsSource(const BuiltIssue& issue, std::ostream& out) {
  const IssueTexts& t = issue.texts;
  out << "// Generated by tarvendel-issue from the issue's sources. Do not edit.\n"
      << "#include \"resources/assets.h\"\n\nnamespace tarv {\nnamespace {\n\n";
  const std::vector<uint8_t> menus = records()[0].get(issue);
  writeBytes(out, "kMenuPages", menus);
  writeBytes(out, "kItemLabels", t.itemLabels);
  writeBytes(out, "kArticleGroup0", t.articleGroups[0]);
  writeBytes(out, "kArticleGroup1", t.articleGroups[1]);
  writeBytes(out, "kFont", issue.font);
  writeBytes(out, "kMainPalette", issue.mainPalette);
  writeBytes(out, "kTitlePalette", issue.titlePalette);
  writeBytes(out, "kPulseTable", issue.pulseTable);
  writeBytes(out, "kEgaPaletteMap", issue.egaPaletteMap);
  writeBytes(out, "kTuneFileNames", issue.tuneFileNames);
  writeBytes(out, "kLoadFailedMessage", issue.loadFailedMessage);
  writeBytes(out, "kStartupPrompt", issue.startupPrompt);
  // The title group lies in one block, so each stream is followed by readable bytes.
  std::vector<uint8_t> title = issue.farewellScreen;
  title.insert(title.end(), issue.titlePlanes[0].begin(), issue.titlePlanes[0].end());
  title.insert(title.end(), issue.titlePlanes[1].begin(), issue.titlePlanes[1].end());
  title.resize(title.size() + kLeastFill, 0);
  writeBytes(out, "kTitleGroup", title);
  writeBytes(out, "kBackgroundArt", issue.backgroundArt);
  writeBytes(out, "kFrameImage", issue.frameImage);
  writeBytes(out, "kBannerImage", issue.bannerImage);
  writeBytes(out, "kPressedButtons", issue.pressedButtons);
  writeBytes(out, "kKeyCapImages", issue.keyCapImages);

  auto span = [](const char* name, std::size_t offset, std::size_t size) {
    return "std::span<const uint8_t>(" + std::string(name) + " + " + std::to_string(offset) + ", " +
           std::to_string(size) + ")";
  };
  const std::size_t farewell = issue.farewellScreen.size();
  const std::size_t plane0 = issue.titlePlanes[0].size();
  out << "\nconstexpr IssueAssets kAssets{\n"
      << "    .menuPages = " << span("kMenuPages", 0, menus.size()) << ",\n"
      << "    .itemLabels = " << span("kItemLabels", 0, t.itemLabels.size()) << ",\n"
      << "    .itemScreenOffsets = {" << listOf(t.itemScreenOffsets) << "},\n"
      << "    .itemLabelLengths = {" << listOf(t.itemLabelLengths) << "},\n"
      << "    .itemLabelOffsets = {" << listOf(t.itemLabelOffsets) << "},\n"
      << "    .articleOffsets = {" << listOf(t.articleOffsets) << "},\n"
      << "    .articleLastPage = {" << listOf(t.articleLastPage) << "},\n"
      << "    .menuPageEnds = {" << listOf(t.menuPageEnds) << "},\n"
      << "    .articleGroups = {" << span("kArticleGroup0", 0, t.articleGroups[0].size()) << ",\n"
      << "                      " << span("kArticleGroup1", 0, t.articleGroups[1].size()) << "},\n"
      << "    .font = " << span("kFont", 0, issue.font.size()) << ",\n"
      << "    .mainPalette = " << span("kMainPalette", 0, issue.mainPalette.size()) << ",\n"
      << "    .titlePalette = " << span("kTitlePalette", 0, issue.titlePalette.size()) << ",\n"
      << "    .pulseTable = " << span("kPulseTable", 0, issue.pulseTable.size()) << ",\n"
      << "    .egaPaletteMap = " << span("kEgaPaletteMap", 0, issue.egaPaletteMap.size()) << ",\n"
      << "    .tuneFileNames = " << span("kTuneFileNames", 0, issue.tuneFileNames.size()) << ",\n"
      << "    .loadFailedMessage = "
      << span("kLoadFailedMessage", 0, issue.loadFailedMessage.size()) << ",\n"
      << "    .startupPrompt = " << span("kStartupPrompt", 0, issue.startupPrompt.size()) << ",\n"
      << "    .farewellScreen = " << span("kTitleGroup", 0, farewell) << ",\n"
      << "    .titlePlanes = {" << span("kTitleGroup", farewell, plane0) << ",\n"
      << "                    "
      << span("kTitleGroup", farewell + plane0, issue.titlePlanes[1].size()) << "},\n"
      << "    .backgroundArt = " << span("kBackgroundArt", 0, issue.backgroundArt.size()) << ",\n"
      << "    .frameImage = " << span("kFrameImage", 0, issue.frameImage.size()) << ",\n"
      << "    .bannerImage = " << span("kBannerImage", 0, issue.bannerImage.size()) << ",\n"
      << "    .pressedButtons = " << span("kPressedButtons", 0, issue.pressedButtons.size())
      << ",\n"
      << "    .keyCapImages = " << span("kKeyCapImages", 0, issue.keyCapImages.size()) << ",\n"
      << "    .itemCount = " << t.itemCount << ",\n"
      << "    .menuPageCount = " << t.menuPageCount << ",\n"
      << "};\n\n}  // namespace\n\nconst IssueAssets& issueAssets() { return kAssets; }\n\n"
      << "}  // namespace tarv\n";
}

std::vector<uint8_t> serializeIssue(const BuiltIssue& issue) {
  std::vector<uint8_t> image(kImageMagic, kImageMagic + kMagicBytes);
  for (const Record& record : records()) {
    const std::vector<uint8_t> bytes = record.get(issue);
    const std::size_t nameLength = std::strlen(record.name);
    image.push_back(static_cast<uint8_t>(nameLength));
    image.insert(image.end(), record.name, record.name + nameLength);
    for (int shift = 0; shift < 32; shift += 8) {
      image.push_back(static_cast<uint8_t>(bytes.size() >> shift));
    }
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

BuiltIssue parseIssueImage(std::span<const uint8_t> bytes, const std::string& file) {
  auto refuse = [&](const std::string& why) -> ContentError {
    return ContentError({file}, "not a built issue: " + why);
  };
  // What the reader would refuse is refused here too, by the reader's own checks.
  try {
    IssueFile::load(std::vector<uint8_t>(bytes.begin(), bytes.end()), file);
  } catch (const IssueFileError& e) {
    throw refuse(e.why());
  }
  std::map<std::string, std::span<const uint8_t>> found;
  std::size_t pos = kMagicBytes;
  while (pos < bytes.size()) {
    const std::size_t nameLength = bytes[pos++];
    if (bytes.size() - pos < nameLength + 4) throw refuse("record cut short");
    const std::string name(bytes.begin() + pos, bytes.begin() + pos + nameLength);
    pos += nameLength;
    std::size_t size = 0;
    for (int k = 0; k < 4; ++k) size |= static_cast<std::size_t>(bytes[pos++]) << (8 * k);
    if (bytes.size() - pos < size) throw refuse("record " + name + " cut short");
    found[name] = bytes.subspan(pos, size);
    pos += size;
  }
  BuiltIssue issue;
  for (const Record& record : records()) {
    auto it = found.find(record.name);
    if (it == found.end()) throw refuse(std::string("no ") + record.name);
    if (record.size != 0 && it->second.size() != record.size) {
      throw refuse(std::string(record.name) + " has the wrong size");
    }
    record.set(issue, it->second);
  }
  // Recover the article pages with the reader's decoder.
  IssueTexts& t = issue.texts;
  if (t.itemCount < 1 || t.itemCount > kItems || t.menuPageCount != menuPagesFor(t.itemCount)) {
    throw refuse("the counts of items and menu pages do not fit");
  }
  for (int item = 0; item < t.itemCount; ++item) {
    const auto i = static_cast<std::size_t>(item);
    const std::vector<uint8_t>& group = t.articleGroups[static_cast<std::size_t>(groupOf(item))];
    if (t.articleOffsets[i] >= group.size() || t.articleLastPage[i] >= kMaxArticlePages) {
      throw refuse("article " + std::to_string(item) + " lies outside its group");
    }
    t.itemRows[i] = (t.itemScreenOffsets[i] - 7680 - kLabelColumn) / 1280;
    const std::vector<uint8_t> article = decodeArticle(t, item);
    t.articles[i].resize(article.size() / 1600);
    for (std::size_t p = 0; p < t.articles[i].size(); ++p) {
      std::copy(article.begin() + static_cast<std::ptrdiff_t>(p * 1600),
                article.begin() + static_cast<std::ptrdiff_t>((p + 1) * 1600),
                t.articles[i][p].begin());
    }
  }
  for (int plane = 0; plane < 2; ++plane) {
    const std::vector<uint8_t>& s = issue.titlePlanes[static_cast<std::size_t>(plane)];
    issue.titlePlaneLengths[static_cast<std::size_t>(plane)] =
        s.size() < 2 ? 0 : static_cast<std::size_t>(s[0] | s[1] << 8);
  }
  return issue;
}

void writeDump(const IssueTexts& texts, std::ostream& out) {
  for (int page = 0; page < texts.menuPageCount; ++page) {
    out << "=== menu page " << page << " ===\n";
    writePage(out, texts.menuPages[static_cast<std::size_t>(page)].data());
  }
  for (int item = 0; item < texts.itemCount; ++item) {
    const auto i = static_cast<std::size_t>(item);
    const uint8_t* label = texts.itemLabels.data() + texts.itemLabelOffsets[i];
    const std::size_t pages = texts.articles[i].size();
    out << "=== item " << item << ": " << text::cp437ToUtf8(label, texts.itemLabelLengths[i])
        << " (" << pages << (pages == 1 ? " page" : " pages") << ") ===\n";
    for (std::size_t p = 0; p < pages; ++p) {
      out << "--- page " << p + 1 << " of " << pages << " ---\n";
      writePage(out, texts.articles[i][p].data());
    }
  }
}

void writeTables(const BuiltIssue& issue, bool haveArt, std::ostream& out) {
  const IssueTexts& t = issue.texts;
  out << "item page row column screenOffset labelLength labelOffset group articleOffset "
         "lastPage decodedLength label\n";
  std::size_t decoded = 0;
  for (int item = 0; item < t.itemCount; ++item) {
    const auto i = static_cast<std::size_t>(item);
    const std::size_t length = (t.articleLastPage[i] + 1u) * 1600u;
    decoded += length;
    char line[160];
    std::snprintf(line, sizeof line, "%4d %4d %3d %6d %12s %11d %11d %5d %13s %8d %13zu ", item,
                  groupOf(item), t.itemRows[i], kLabelColumn, hex4(t.itemScreenOffsets[i]).c_str(),
                  t.itemLabelLengths[i], t.itemLabelOffsets[i], groupOf(item),
                  hex4(t.articleOffsets[i]).c_str(), t.articleLastPage[i], length);
    out << line
        << text::cp437ToUtf8(t.itemLabels.data() + t.itemLabelOffsets[i], t.itemLabelLengths[i])
        << "\n";
  }
  out << "menuPageEnds " << t.menuPageEnds[0] << " " << t.menuPageEnds[1] << "\n";
  const std::size_t stored = t.articleGroups[0].size() + t.articleGroups[1].size();
  for (int g = 0; g < 2; ++g) {
    out << "article group " << g << ": " << t.articleGroups[static_cast<std::size_t>(g)].size()
        << " bytes, of them " << t.groupFill[static_cast<std::size_t>(g)] << " zero fill\n";
  }
  out << "articles: " << stored << " bytes with the fill, decoded " << decoded << "\n";
  if (haveArt) {
    for (int plane = 0; plane < 2; ++plane) {
      out << "title plane " << plane << ": "
          << issue.titlePlanes[static_cast<std::size_t>(plane)].size() << " bytes, decoded "
          << issue.titlePlaneLengths[static_cast<std::size_t>(plane)] << "\n";
    }
  }
}

}  // namespace tarv::issue
