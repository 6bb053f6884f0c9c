// The reader's state and the handlers of the cursor keys, Enter and Esc.
#include "reader/reader.h"

namespace tarv {

namespace {
constexpr int kHighlightPause = 10;
}  // namespace

// The items and menu pages: page 0 lists items up to menuPageEnds[0], page 1 the
// rest, where the issue has a second page.
uint16_t Reader::lastItem() const { return uint16_t(assets_.itemCount - 1); }

uint16_t Reader::menuPageOf(uint16_t item) const {
  return assets_.menuPageCount > 1 && item >= assets_.menuPageEnds[0] ? 1 : 0;
}

uint16_t Reader::firstItemOf(uint16_t page) const {
  return page == 0 ? 0 : assets_.menuPageEnds[page - 1];
}

void Reader::drawMenuPage() {
  drawTextPage(assets_.menuPages.subspan(size_t(state.menuPage) * kTextPageBytes, kTextPageBytes));
}

void Reader::openArticle() {
  state.lastPage = assets_.articleLastPage[state.currentItem];
  state.articlePage = 0;
  // The group follows the menu page; the handlers keep page and item in step.
  const std::span<const uint8_t> group = assets_.articleGroups[state.menuPage];
  lzwDecode(lzwWorkArea_, group.subspan(assets_.articleOffsets[state.currentItem]), articleBuffer);
  drawTextPage(std::span<const uint8_t>(articleBuffer).first(kTextPageBytes));
}

// After Up or Down: the neighbouring article in article mode; in menu mode the other menu
// page when the move crossed one, else only the new label and a pause.
void Reader::showMovedItem(bool menu, bool pageChanged) {
  if (!menu) {
    openArticle();
  } else if (pageChanged) {
    drawMenuPage();
    highlightItem();
  } else {
    highlightItem();
    waitFrames(kHighlightPause);
  }
}

void Reader::onUp() {
  const bool menu = state.readerMode == ReaderMode::Menu;
  pressButton(Button::Up);
  if (menu) unhighlightItem();
  // From the first item to the last, on the last page.
  state.currentItem = state.currentItem == 0 ? lastItem() : uint16_t(state.currentItem - 1);
  const uint16_t page = menuPageOf(state.currentItem);
  const bool pageChanged = page != state.menuPage;
  state.menuPage = page;
  showMovedItem(menu, pageChanged);
  releaseButton(Button::Up);
}

void Reader::onDown() {
  const bool menu = state.readerMode == ReaderMode::Menu;
  pressButton(Button::Down);
  if (menu) unhighlightItem();
  // From the last item to the first, on the first page.
  state.currentItem = state.currentItem >= lastItem() ? 0 : uint16_t(state.currentItem + 1);
  const uint16_t page = menuPageOf(state.currentItem);
  const bool pageChanged = page != state.menuPage;
  state.menuPage = page;
  showMovedItem(menu, pageChanged);
  releaseButton(Button::Down);
}

// Left and Right in the menu: the other page, at its first item. With one menu page the
// button shows pressed and the highlight goes to the page's first item, as it would on a
// page of its own, without the page drawn again.
void Reader::turnMenuPage(Button button) {
  pressButton(button);
  if (assets_.menuPageCount < 2) {
    unhighlightItem();
    state.currentItem = 0;
    highlightItem();
    waitFrames(kHighlightPause);
  } else {
    state.menuPage = state.menuPage == 0 ? 1 : 0;
    state.currentItem = firstItemOf(state.menuPage);
    drawMenuPage();
    highlightItem();
  }
  releaseButton(button);
}

void Reader::onRight() {
  if (state.readerMode == ReaderMode::Menu) return turnMenuPage(Button::Right);
  if (state.articlePage == state.lastPage) return;
  pressButton(Button::Right);
  ++state.articlePage;
  drawTextPage(std::span<const uint8_t>(articleBuffer)
                   .subspan(size_t(state.articlePage) * kTextPageBytes, kTextPageBytes));
  releaseButton(Button::Right);
}

void Reader::onLeft() {
  if (state.readerMode == ReaderMode::Menu) return turnMenuPage(Button::Left);
  if (state.articlePage == 0) return;
  pressButton(Button::Left);
  --state.articlePage;
  drawTextPage(std::span<const uint8_t>(articleBuffer)
                   .subspan(size_t(state.articlePage) * kTextPageBytes, kTextPageBytes));
  releaseButton(Button::Left);
}

void Reader::onEnter() {
  if (state.readerMode != ReaderMode::Menu) return;
  pressButton(Button::Enter);
  state.readerMode = ReaderMode::Article;
  openArticle();
  waitFrames(kHighlightPause);
  releaseButton(Button::Enter);
}

void Reader::onEsc() {
  pressButton(Button::Esc);
  if (state.readerMode == ReaderMode::Menu) quitProgram();
  state.menuPage = menuPageOf(state.currentItem);
  state.readerMode = ReaderMode::Menu;
  drawMenuPage();
  highlightItem();
  releaseButton(Button::Esc);
}

}  // namespace tarv
