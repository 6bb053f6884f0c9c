#include "fuzz/resources_inputs.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "resources/lzw.h"
#include "tools/issue-builder/issue.h"
#include "tools/issue-builder/pictures.h"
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

std::string checkFontReader(std::span<const uint8_t> input) {
  return refusedOrRead([&] { issue::readFont(textOf(input), "font.txt"); });
}

std::string checkPngReader(std::span<const uint8_t> input) {
  return refusedOrRead([&] {
    const issue::PngPicture picture = issue::readPicturePng(input, "p.png");
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    if (picture.rgba.size() != pixels * 4 ||
        (picture.indexed() && picture.indices.size() != pixels)) {
      throw std::logic_error("pixels do not fill the picture");
    }
    // What the builder does with a picture: fitted into a slot of its own, small enough that
    // fuzzing stays fast, and as four planes.
    const issue::PictureSlot& slot = issue::pictureSlot("pictures/keycap-f1.png");
    const std::vector<uint8_t> palette(48, 0);
    issue::planarImage(issue::fitPicture(slot, picture, "p.png", palette, true).image, 4);
  });
}

}  // namespace tarv::fuzz
