#include "host/web/web_screen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "platform/vga.h"
#include "resources/lzw.h"
#include "text/cp437.h"

namespace host {

namespace {
constexpr int kRows = 20, kColumns = 80, kLines = 16;
constexpr uint32_t kTextArea = 7680;  // line 96 of plane 3
constexpr uint32_t kRowBytes = kLines * 80;
constexpr uint32_t kAreaEnd = kTextArea + kRows * kRowBytes;
// Plane 3 of the banner, above the text area, is there from the main screen's start on.
constexpr size_t kBannerPlaneBytes = 80 * 80;
constexpr int kTextRows = 25, kTextColumns = 80;
constexpr uint8_t kUnknown = '?';

uint64_t mix(uint64_t h, uint64_t word) {
  h ^= word;
  h *= 0x100000001B3ull;
  return h ^ (h >> 29);
}

uint64_t hashBytes(std::span<const uint8_t> bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = mix(h, word);
  }
  for (; i < bytes.size(); ++i) h = mix(h, bytes[i]);
  return h;
}

// The last line of a DOS string of the program's (up to its '$'), as the screen shows it
// with its blanks trimmed.
std::span<const uint8_t> lastLine(std::span<const uint8_t> text) {
  size_t end = std::find(text.begin(), text.end(), uint8_t('$')) - text.begin();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  size_t first = end;
  while (first > 0 && text[first - 1] != '\r' && text[first - 1] != '\n') --first;
  while (first < end && text[first] == ' ') ++first;
  return text.subspan(first, end - first);
}

bool contains(std::span<const uint8_t> text, std::span<const uint8_t> part) {
  return !part.empty() &&
         std::search(text.begin(), text.end(), part.begin(), part.end()) != text.end();
}

bool blank(uint8_t code) { return code == 0x20 || code == 0; }
}  // namespace

std::string pageText(const uint8_t* codes, int rows, int columns) {
  std::string text;
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = codes + size_t(row) * size_t(columns);
    int length = columns;
    while (length > 0 && line[length - 1] == 0x20) --length;
    text += tarv::text::cp437ToUtf8(line, size_t(length));
    text += '\n';
  }
  return text;
}

std::string ScreenText::title(int article) const {
  if (article < 1 || article > assets_.itemCount) return {};
  const size_t item = size_t(article - 1);
  return tarv::text::cp437ToUtf8(assets_.itemLabels.data() + assets_.itemLabelOffsets[item],
                                 assets_.itemLabelLengths[item]);
}

bool ScreenText::set(ScreenShown shown, std::string text) {
  if (shown == shown_ && text == text_) return false;
  shown_ = shown;
  text_ = std::move(text);
  return true;
}

bool ScreenText::update(pc::Machine& machine, pc::Vga::Rows changed) {
  const bool graphics = machine.vga().graphics();
  if (graphics != graphics_) {
    graphics_ = graphics;
    read_ = false;
  }
  // In mode 12h the banner and the text area, which only the main screen's drawing and the
  // pages change (a palette change names every row).
  if (graphics && read_ && (changed.bottom <= 0 || changed.top >= int(kAreaEnd / 80))) {
    return false;
  }
  const bool wasRead = read_;
  read_ = true;
  return graphics ? readGraphics(machine, wasRead) : readText(machine, wasRead);
}

bool ScreenText::readText(pc::Machine& machine, bool wasRead) {
  const uint8_t* cells = machine.ram() + pc::Vga::kTextBuffer;
  std::vector<uint8_t>& codes = lastText_;
  bool same = wasRead && codes.size() == size_t(kTextRows) * kTextColumns;
  codes.resize(size_t(kTextRows) * kTextColumns);
  for (size_t i = 0; i < codes.size(); ++i) {
    same = same && codes[i] == cells[i * 2];
    codes[i] = cells[i * 2];
  }
  if (same) return false;
  // Each row without the blanks that end it, and no empty rows at the bottom.
  std::string text;
  size_t pendingRows = 0;
  for (int row = 0; row < kTextRows; ++row) {
    const uint8_t* line = codes.data() + size_t(row) * kTextColumns;
    int length = kTextColumns;
    while (length > 0 && blank(line[length - 1])) --length;
    if (length == 0) {
      ++pendingRows;
      continue;
    }
    text.append(pendingRows, '\n');
    pendingRows = 0;
    text += tarv::text::cp437ToUtf8(line, size_t(length));
    text += '\n';
  }
  ScreenShown shown;
  const std::span<const uint8_t> farewell = assets_.farewellScreen;
  const size_t farewellCells = farewell.size() / 2;
  bool isFarewell = farewellCells > 0 && farewellCells <= codes.size();
  bool farewellBlank = true;
  for (size_t i = 0; isFarewell && i < farewellCells; ++i) {
    isFarewell = codes[i] == farewell[i * 2];
    farewellBlank = farewellBlank && blank(farewell[i * 2]);
  }
  if (text.empty()) {
    shown.kind = ScreenKind::Blank;
  } else if (isFarewell && !farewellBlank) {
    shown.kind = ScreenKind::Farewell;
  } else if (contains(codes, lastLine(assets_.startupPrompt))) {
    shown.kind = ScreenKind::Prompt;
  } else if (contains(codes, lastLine(assets_.loadFailedMessage))) {
    shown.kind = ScreenKind::Text;
  } else {
    // The only other text screen the program has.
    shown.kind = ScreenKind::Kit;
  }
  return set(shown, std::move(text));
}

void ScreenText::indexPages() {
  const std::span<const uint8_t> font = assets_.font;
  auto glyphOf = [&](int code) { return font.subspan(size_t(code) * kLines, kLines); };
  // Where codes share a glyph, the lowest stands for them (the first to take a slot), but the
  // space for the blanks (00h, 20h and FFh).
  codeOfGlyph_.assign(kGlyphSlots, -1);
  auto insert = [&](int code) {
    if (codeFor(glyphOf(code)) >= 0) return;  // one with the same glyph is there
    size_t slot = hashBytes(glyphOf(code)) % kGlyphSlots;
    while (codeOfGlyph_[slot] >= 0) slot = (slot + 1) % kGlyphSlots;
    codeOfGlyph_[slot] = int16_t(code);
  };
  insert(0x20);
  for (int code = 0; code < 256; ++code) insert(code);
  sameGlyph_.resize(256);
  for (int code = 0; code < 256; ++code) {
    const int same = codeFor(glyphOf(code));
    sameGlyph_[size_t(code)] = same < 0 ? uint8_t(code) : uint8_t(same);
  }
  auto add = [&](const Page& page, std::span<const uint8_t> codes) {
    pages_.emplace_back(hashDrawn(codes), page);
  };
  for (int menu = 0; menu < assets_.menuPageCount; ++menu) {
    add({{ScreenKind::Menu, menu + 1, 0, 0, 0}, -1},
        assets_.menuPages.subspan(size_t(menu) * tarv::kTextPageBytes, tarv::kTextPageBytes));
  }
  for (int item = 0; item < assets_.itemCount; ++item) {
    const int pages = assets_.articleLastPage[size_t(item)] + 1;
    Page page{{ScreenKind::Article, 0, item + 1, 1, pages}, item};
    const std::span<const uint8_t> codes = pageCodes(page);
    for (int p = 0; p < pages; ++p) {
      page.shown.page = p + 1;
      add(page, std::span(codes).subspan(size_t(p) * tarv::kTextPageBytes, tarv::kTextPageBytes));
    }
  }
}

uint64_t ScreenText::hashDrawn(std::span<const uint8_t> codes) const {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t code : codes) h = mix(h, sameGlyph_[code]);
  return h;
}

int ScreenText::codeFor(std::span<const uint8_t> glyph) const {
  for (size_t slot = hashBytes(glyph) % kGlyphSlots; codeOfGlyph_[slot] >= 0;
       slot = (slot + 1) % kGlyphSlots) {
    const auto own = assets_.font.subspan(size_t(codeOfGlyph_[slot]) * kLines, kLines);
    if (std::equal(own.begin(), own.end(), glyph.begin())) return codeOfGlyph_[slot];
  }
  return -1;
}

// A menu page's codes, or all of an article's pages.
std::span<const uint8_t> ScreenText::pageCodes(const Page& page) {
  if (page.item < 0) {
    return assets_.menuPages.subspan(size_t(page.shown.menu - 1) * tarv::kTextPageBytes,
                                     tarv::kTextPageBytes);
  }
  if (articleItem_ != page.item) {
    const size_t item = size_t(page.item);
    const int group = assets_.menuPageCount > 1 && page.item >= assets_.menuPageEnds[0] ? 1 : 0;
    article_.assign(size_t(assets_.articleLastPage[item] + 1) * tarv::kTextPageBytes, 0x20);
    auto work = std::make_unique<tarv::LzwWorkArea>();
    tarv::lzwDecode(*work,
                    assets_.articleGroups[size_t(group)].subspan(assets_.articleOffsets[item]),
                    article_);
    articleItem_ = page.item;
  }
  return article_;
}

bool ScreenText::readGraphics(pc::Machine& machine, bool wasRead) {
  const std::span<const uint8_t> plane = machine.vga().plane(3);
  const uint64_t area = hashBytes(plane.first(kAreaEnd));
  if (wasRead && area == lastArea_) return false;
  lastArea_ = area;
  const std::span<const uint8_t> banner = assets_.bannerImage.first(kBannerPlaneBytes);
  if (!std::equal(banner.begin(), banner.end(), plane.begin())) {
    return set({ScreenKind::Title}, {});
  }
  if (pages_.empty()) indexPages();
  const std::span<const uint8_t> font = assets_.font;
  // The highlighted label: the glyphs of an item's label, inverted, where the label goes.
  int highlighted = -1;
  for (int item = 0; item < assets_.itemCount && highlighted < 0; ++item) {
    const uint32_t at = assets_.itemScreenOffsets[size_t(item)];
    const uint8_t* label = assets_.itemLabels.data() + assets_.itemLabelOffsets[size_t(item)];
    const int length = assets_.itemLabelLengths[size_t(item)];
    bool inverted = length > 0 && at >= kTextArea && at + length + (kLines - 1) * 80 < kAreaEnd;
    for (int k = 0; inverted && k < length; ++k) {
      for (int line = 0; inverted && line < kLines; ++line) {
        inverted = plane[at + k + line * 80u] == (font[label[k] * kLines + line] ^ 0xFF);
      }
    }
    if (inverted) highlighted = item;
  }
  // Each cell's code, as its glyph says.
  std::vector<uint8_t> codes(size_t(kRows) * kColumns);
  uint8_t glyph[kLines];
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const uint32_t at = kTextArea + uint32_t(row) * kRowBytes + uint32_t(column);
      for (int line = 0; line < kLines; ++line) glyph[line] = plane[at + line * 80u];
      const int code = codeFor(glyph);
      codes[size_t(row) * kColumns + size_t(column)] = code < 0 ? kUnknown : uint8_t(code);
    }
  }
  if (highlighted >= 0) {
    const uint32_t at = assets_.itemScreenOffsets[size_t(highlighted)] - kTextArea;
    const size_t cell = size_t(at / kRowBytes) * kColumns + at % 80;
    const uint8_t* label =
        assets_.itemLabels.data() + assets_.itemLabelOffsets[size_t(highlighted)];
    for (int k = 0; k < assets_.itemLabelLengths[size_t(highlighted)]; ++k) {
      codes[cell + size_t(k)] = sameGlyph_[label[k]];
    }
  }
  // The page with these glyphs, checked code by code: its own codes are the text.
  const uint64_t key = hashDrawn(codes);
  const auto found = std::find_if(pages_.begin(), pages_.end(),
                                  [&](const auto& entry) { return entry.first == key; });
  if (found != pages_.end()) {
    const Page& page = found->second;
    const std::span<const uint8_t> all = pageCodes(page);
    const size_t first = page.item < 0 ? 0 : size_t(page.shown.page - 1) * tarv::kTextPageBytes;
    const uint8_t* own = all.data() + first;
    bool same = true;
    for (size_t i = 0; same && i < codes.size(); ++i) same = sameGlyph_[own[i]] == codes[i];
    if (same) {
      ScreenShown shown = page.shown;
      if (page.item < 0 && highlighted >= 0) shown.article = highlighted + 1;
      return set(shown, pageText(own, kRows, kColumns));
    }
  }
  const bool empty = std::all_of(codes.begin(), codes.end(), blank);
  return set({ScreenKind::Main}, empty ? std::string() : pageText(codes.data(), kRows, kColumns));
}

}  // namespace host
