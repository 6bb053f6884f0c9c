#include "fuzz/resources_inputs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "resources/issue_file.h"
#include "resources/lzw.h"
#include "tools/issue-builder/contents.h"
#include "tools/issue-builder/issue.h"
#include "tools/issue-builder/layout.h"
#include "tools/issue-builder/readers.h"
#include "tools/lzw/lzw_writer.h"

namespace tarv::fuzz {
namespace {

using issue::ContentError;

constexpr std::size_t kRoundTripBytes = 1024;

std::string_view textOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Refusals are the readers' sound answer to bad input; anything else escaping is not.
template <typename Read>
std::string refusedOrRead(Read read) {
  try {
    read();
  } catch (const ContentError&) {
  }
  return {};
}

// A valid issue file of three items, two of them of two pages, with one tune: the base the
// spoilings start from, made once.
const std::vector<uint8_t>& smallIssueFile() {
  static const std::vector<uint8_t> file = [] {
    issue::BuiltIssue b;
    std::string menu, items;
    for (int row = 0; row < 20; ++row) {
      menu += row >= 3 && row < 6 ? std::string(25, ' ') + "Item " + std::to_string(row - 3) : "";
      menu += "\n";
      if (row >= 3 && row < 6) {
        items += std::to_string(row - 3) + " 0 " + std::to_string(row) + " | Item " +
                 std::to_string(row - 3) + "\n";
      }
    }
    std::vector<std::string> articles;
    for (int item = 0; item < 3; ++item) {
      std::string text;
      for (int line = 0; line < 20 * (1 + item % 2); ++line) {
        text += "Article " + std::to_string(item) + " line " + std::to_string(line) + "\n";
      }
      articles.push_back(text);
    }
    b.texts = issue::makeIssueTexts({menu}, items, articles);
    for (std::size_t i = 0; i < b.font.size(); ++i) b.font[i] = static_cast<uint8_t>(i * 7);
    b.mainPalette.assign(48, 21);
    b.titlePalette.assign(48, 42);
    b.pulseTable.assign(96, 63);
    b.egaPaletteMap.assign(17, 1);
    b.tunes = {{"song.mod", {'M', '.', 'K', '.'}}};
    b.tuneFileNames = issue::tuneFileNames(b.tunes);
    const std::string message = "\r\nNo tune\r\n$", prompt = "Sound? (Y/N) $";
    b.loadFailedMessage.assign(message.begin(), message.end());
    b.startupPrompt.assign(prompt.begin(), prompt.end());
    b.farewellScreen.assign(2080, 0x20);
    for (std::size_t plane = 0; plane < 2; ++plane) {
      std::vector<uint8_t> bits(plane == 0 ? kTitlePlane0Bytes : kTitlePlane1Bytes);
      for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i / 58 % 3);
      b.titlePlanes[plane] = lzwEncode(bits);
    }
    b.backgroundArt.assign(2 * 23 * 216, 0x55);
    b.frameImage.assign(16000, 0x0F);
    b.bannerImage.assign(25600, 0xF0);
    b.pressedButtons.assign(5040, 0x33);
    b.keyCapImages.assign(416, 0xCC);
    b.title = "Fuzz Issue";
    return issue::serializeIssue(b);
  }();
  return file;
}

}  // namespace

std::string checkLzwDecode(std::span<const uint8_t> input) {
  if (input.empty()) return {};
  const std::size_t room = static_cast<std::size_t>(input[0]) * 64;
  const std::span<const uint8_t> stream = input.subspan(1);
  auto work = std::make_unique<LzwWorkArea>();

  // A guard after the destination shows any write past its end.
  std::vector<uint8_t> dest(room + 16, 0xA5);
  const LzwOutcome first = lzwDecode(*work, stream, std::span(dest).first(room));
  if (first.written > room) return "wrote more than the destination holds";
  if (std::any_of(dest.begin() + static_cast<std::ptrdiff_t>(room), dest.end(),
                  [](uint8_t b) { return b != 0xA5; })) {
    return "wrote past the destination";
  }
  const std::size_t declared = stream.size() >= 2   ? (stream[0] | stream[1] << 8)
                               : stream.size() == 1 ? stream[0]
                                                    : 0;
  if (first.status == LzwStatus::complete && first.written != declared) {
    return "complete with another length than declared";
  }

  // Nothing carries over from one call to the next: another stream in between, the
  // writer's of the first bytes (enough to widen the codes; the whole of a long input would
  // spend most of the time in the writer, which is not what is fuzzed here).
  const std::span<const uint8_t> piece = stream.first(std::min(stream.size(), kRoundTripBytes));
  const std::vector<uint8_t> other =
      lzwEncode(std::vector<uint8_t>(piece.begin(), piece.end()), LzwParse::greedy);
  std::vector<uint8_t> scratch(piece.size());
  const LzwOutcome back = lzwDecode(*work, other, scratch);
  if (back.status != LzwStatus::complete && !piece.empty()) return "writer's stream fails";
  if (!std::equal(scratch.begin(), scratch.end(), piece.begin())) return "round trip differs";
  std::vector<uint8_t> again(room);
  const LzwOutcome second = lzwDecode(*work, stream, again);
  if (second.written != first.written || second.status != first.status ||
      !std::equal(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(second.written),
                  dest.begin())) {
    return "a second decode of the same stream differs";
  }
  return {};
}

std::string checkTextReaders(std::span<const uint8_t> input) {
  if (input.empty()) return {};
  const std::string_view text = textOf(input.subspan(1));
  switch (input[0] % 6) {
    case 0:
      return refusedOrRead([&] {
        for (const issue::TextPage& page : issue::readTextPages(text, "f.txt", 1, 10)) {
          if (std::count(page.begin(), page.end(), 0) != 0) throw std::logic_error("00h kept");
        }
      });
    case 1:
      return refusedOrRead([&] { issue::readItems(text, "items.txt"); });
    case 2:
      return refusedOrRead([&] {
        const std::vector<uint8_t> v = issue::readColourRows(text, "p.txt", 16, 3);
        if (v.size() != 48 || *std::max_element(v.begin(), v.end()) > 63) {
          throw std::logic_error("palette out of shape");
        }
      });
    case 3:
      return refusedOrRead([&] { issue::readNumbers(text, "ega-map.txt", 17); });
    case 4:
      return refusedOrRead([&] { issue::readStrings(text, "strings.txt"); });
    default: {
      // The whole text set: the input is the menu pages, the items and every article, with
      // as many pages and articles as its length chooses (the right counts among them).
      const std::vector<std::string> menus(text.size() / 27 % 3, std::string(text));
      const std::vector<std::string> articles(text.size() % 27, std::string(text));
      return refusedOrRead([&] { issue::makeIssueTexts(menus, std::string(text), articles); });
    }
  }
}

std::string checkAuthoring(std::span<const uint8_t> input) {
  if (input.empty()) return {};
  const std::string_view text = textOf(input.subspan(1));
  switch (input[0] % 3) {
    case 0:
      return refusedOrRead([&] {
        const issue::Contents contents = issue::readContents(text, "contents.txt");
        const issue::Menus menus = issue::makeMenus(contents.articles, U"A MAGAZINE #1");
        std::string page = "text\n";
        page.resize(page.size() + 19, '\n');
        const std::vector<std::string> articles(contents.articles.size(), page);
        try {
          issue::makeIssueTexts(menus.pages, menus.items, articles);
        } catch (const ContentError& e) {
          // What the list accepted, its menus must hold.
          throw std::logic_error(std::string("menus refused: ") + e.what());
        }
      });
    case 1:
      return refusedOrRead([&] {
        const std::string pages = issue::layoutArticle(text, "a.txt", U"A MAGAZINE #1", U"Title");
        try {
          issue::readTextPages(pages, "a.txt", 1, 10);
        } catch (const ContentError& e) {
          throw std::logic_error(std::string("pages refused: ") + e.what());
        }
      });
    default:
      return refusedOrRead([&] {
        if (issue::farewellFromText(text, "farewell.txt").size() != 2080) {
          throw std::logic_error("farewell screen of the wrong size");
        }
      });
  }
}

std::string checkFontReader(std::span<const uint8_t> input) {
  return refusedOrRead([&] { issue::readFont(textOf(input), "font.txt"); });
}

std::string checkPngReader(std::span<const uint8_t> input) {
  return refusedOrRead([&] {
    const issue::IndexedImage image = issue::readIndexedPng(input, "p.png");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
      throw std::logic_error("pixels do not fill the picture");
    }
    // What the builder does with a picture that passed its size check.
    if (image.width % 8 == 0) issue::planarImage(image, 4);
  });
}

}  // namespace tarv::fuzz

namespace tarv::fuzz {

std::string checkIssueFile(std::span<const uint8_t> input) {
  if (input.empty()) return {};
  std::vector<uint8_t> file;
  if (input[0] % 2 == 0) {
    file.assign(input.begin() + 1, input.end());
  } else {
    file = smallIssueFile();
    const std::span<const uint8_t> edits = input.subspan(1);
    auto at = [&](std::size_t i) {
      return static_cast<std::size_t>(edits[i] | edits[i + 1] << 8 | edits[i + 2] << 16);
    };
    if (edits.size() >= 3) file.resize(std::min(file.size(), at(0) % (file.size() + 1) + 16));
    for (std::size_t i = 3; i + 4 <= edits.size(); i += 4) {
      if (!file.empty()) file[at(i) % file.size()] = edits[i + 3];
    }
  }
  std::optional<IssueFile> loaded;
  try {
    loaded.emplace(IssueFile::load(std::move(file), "fuzz.issue"));
  } catch (const IssueFileError&) {
    return {};
  }
  // What the reader does with what the loader let through.
  const IssueAssets& a = loaded->assets();
  if (a.itemCount < 1 || a.itemCount > kItemCount) return "item count out of range";
  if (a.menuPageCount * std::size_t(kTextPageBytes) > a.menuPages.size()) {
    return "menu pages past their record";
  }
  auto work = std::make_unique<LzwWorkArea>();
  std::vector<uint8_t> buffer(16000);
  for (int item = 0; item < a.itemCount; ++item) {
    const auto i = static_cast<std::size_t>(item);
    if (a.itemLabelOffsets[i] + std::size_t(a.itemLabelLengths[i]) > a.itemLabels.size()) {
      return "label past the labels";
    }
    if (a.itemScreenOffsets[i] + a.itemLabelLengths[i] + 15u * 80 > 38400) {
      return "label past the screen";
    }
    const std::span<const uint8_t> group = a.articleGroups[item < a.menuPageEnds[0] ? 0 : 1];
    if (a.articleOffsets[i] >= group.size()) return "article outside its group";
    if (a.articleLastPage[i] > 9) return "article longer than the reader's buffer";
    const LzwOutcome outcome = lzwDecode(*work, group.subspan(a.articleOffsets[i]), buffer);
    if (outcome.status != LzwStatus::complete ||
        outcome.written != (a.articleLastPage[i] + 1u) * std::size_t(kTextPageBytes)) {
      return "article does not decode to its pages";
    }
  }
  std::vector<uint8_t> scratch(kTitlePlane0Bytes);
  for (std::size_t plane = 0; plane < 2; ++plane) {
    const LzwOutcome outcome = lzwDecode(*work, a.titlePlanes[plane], scratch);
    if (outcome.status != LzwStatus::complete) return "title plane does not decode";
  }
  for (std::size_t slot = 0; slot < 3; ++slot) {
    const auto name = a.tuneFileNames.subspan(slot * 13, 13);
    const std::string text(name.begin(), std::find(name.begin(), name.end(), uint8_t(0)));
    if (!isDosFileName(text)) return "tune name no DOS name";
  }
  if (a.startupPrompt.empty() || a.startupPrompt.back() != '$' ||
      kStartupPromptAt + a.startupPrompt.size() > kDataSegmentBytes) {
    return "prompt past its room";
  }
  return {};
}

}  // namespace tarv::fuzz
