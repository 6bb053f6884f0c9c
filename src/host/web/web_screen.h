// What the reader's screen says, as text, and which of its screens it is, read from the VGA
// at the end of a frame whose picture changed: for the web page's document (screen readers,
// find in page, copying) and for links into the issue.
//
// Text mode (the sound prompt, the sound kit's dialogue, the farewell screen) is read from
// the text buffer. In mode 12h the pages are glyphs the reader drew with the issue's font
// into plane 3 of the text area (20 rows of 80 cells, 16 lines each, from line 96): each
// cell's 16 bytes are looked up among the font's glyphs, the highlighted menu label (its
// glyphs inverted) is found at the labels' known places, and the codes so read are matched,
// by a hash, against the issue's own pages (the menu pages and every article's, decoded
// once). A page found gives its own codes, so the text is exactly what the issue builder's
// dump writes for it; a text area that matches none (none of the program's) gives the codes
// read from the glyphs. Nothing is done while the text area's bytes stay as they were: a
// fade or a pressed button costs one hash of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/vga.h"
#include "resources/assets.h"

namespace host {

enum class ScreenKind : uint8_t {
  Blank,     // nothing on the screen yet
  Prompt,    // the sound prompt
  Kit,       // the sound kit's dialogue (text mode, after N)
  Farewell,  // the screen the program ends on
  Text,      // another text screen (a tune that would not load)
  Title,     // the title picture
  Main,      // the main screen with no page of the issue in its text area
  Menu,
  Article,
};

struct ScreenShown {
  ScreenKind kind = ScreenKind::Blank;
  // Counted from 1, as the reader's page counter and the menu count them: a menu page; an
  // article (its number in the menu, the dump's item plus 1), its page and how many it has.
  int menu = 0;
  int article = 0;  // on a menu page: the highlighted article's, 0 for none
  int page = 0;
  int pages = 0;
  bool operator==(const ScreenShown&) const = default;
};

class ScreenText {
 public:
  explicit ScreenText(const tarv::IssueAssets& assets) : assets_(assets) {}

  // After a frame whose picture changed in the pixel rows `changed`: whether the text or the
  // screen shown changed.
  bool update(pc::Machine& machine, pc::Vga::Rows changed);
  // UTF-8, one line a row, each ended by a line feed, without the blanks that end it; in
  // text mode without the empty rows at the bottom.
  const std::string& text() const { return text_; }
  const ScreenShown& shown() const { return shown_; }
  // The article's title, as the menu gives it (UTF-8); empty for none.
  std::string title(int article) const;

 private:
  struct Page {
    ScreenShown shown;
    int item = 0;  // the article's item, or -1 for a menu page
  };
  // Each reads the screen again (unless nothing changed since a read, `wasRead`) and says
  // whether what it says or is changed.
  bool readText(pc::Machine& machine, bool wasRead);
  bool readGraphics(pc::Machine& machine, bool wasRead);
  // The issue's pages by the hash of their codes as the font draws them (codes with the same
  // glyph count as one), made at the first page looked up.
  void indexPages();
  // The code that stands for a glyph of the font; -1 for none.
  int codeFor(std::span<const uint8_t> glyph) const;
  // A menu page's codes, or all of an article's pages (valid until the next article's).
  std::span<const uint8_t> pageCodes(const Page& page);
  // The hash of codes as the font draws them: codes with the same glyph hash alike.
  uint64_t hashDrawn(std::span<const uint8_t> codes) const;
  // Whether that is new.
  bool set(ScreenShown shown, std::string text);

  const tarv::IssueAssets& assets_;
  std::string text_;
  ScreenShown shown_;
  bool graphics_ = false;
  bool read_ = false;  // something was read since the last mode change
  std::vector<uint8_t> lastText_;
  uint64_t lastArea_ = 0;
  // The code that stands for each glyph of the font (the lowest that draws it, the space for
  // the blanks), in slots by the glyph's hash (the next free slot where one is taken; -1:
  // empty); and for each code the one that stands for its glyph.
  static constexpr size_t kGlyphSlots = 512;
  std::vector<int16_t> codeOfGlyph_;
  std::vector<uint8_t> sameGlyph_;
  // The issue's pages with the hash of their codes as above (a hundred: looked through).
  std::vector<std::pair<uint64_t, Page>> pages_;
  std::vector<uint8_t> article_;  // the article decoded last, and its item
  int articleItem_ = -1;
};

// The text of a page of 20 rows of 80 codes, as the issue builder's dump writes it.
std::string pageText(const uint8_t* codes, int rows, int columns);

}  // namespace host
