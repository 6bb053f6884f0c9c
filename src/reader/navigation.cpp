// The reader's state and the handlers of the cursor keys, Enter and Esc.
#include "reader/reader.h"

namespace tarv {

namespace {
constexpr uint16_t kLastItem = 25;
constexpr uint16_t kFirstItemOfPage1 = 13;
constexpr int kHighlightPause = 10;
}  // namespace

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
  bool pageChanged = false;
  if (state.currentItem == 0) {
    state.currentItem = kLastItem;
    state.menuPage = 1;
    pageChanged = true;
  } else {
    --state.currentItem;
    for (uint16_t end : assets_.menuPageEnds) {
      if (state.currentItem == end - 1) {
        --state.menuPage;
        pageChanged = true;
        break;
      }
    }
  }
  showMovedItem(menu, pageChanged);
  releaseButton(Button::Up);
}

void Reader::onDown() {
  const bool menu = state.readerMode == ReaderMode::Menu;
  pressButton(Button::Down);
  if (menu) unhighlightItem();
  bool pageChanged = false;
  if (state.currentItem >= kLastItem) {
    state.currentItem = 0;
    state.menuPage = 0;
    pageChanged = true;
  } else {
    ++state.currentItem;
    for (uint16_t end : assets_.menuPageEnds) {
      if (state.currentItem == end) {
        ++state.menuPage;
        pageChanged = true;
        break;
      }
    }
  }
  showMovedItem(menu, pageChanged);
  releaseButton(Button::Down);
}

void Reader::onRight() {
  if (state.readerMode == ReaderMode::Menu) {
    pressButton(Button::Right);
    if (state.menuPage == 1) {
      state.menuPage = 0;
      state.currentItem = 0;
    } else {
      ++state.menuPage;
      state.currentItem = assets_.menuPageEnds[state.menuPage - 1];
    }
    drawMenuPage();
    highlightItem();
    releaseButton(Button::Right);
    return;
  }
  if (state.articlePage == state.lastPage) return;
  pressButton(Button::Right);
  ++state.articlePage;
  drawTextPage(std::span<const uint8_t>(articleBuffer)
                   .subspan(size_t(state.articlePage) * kTextPageBytes, kTextPageBytes));
  releaseButton(Button::Right);
}

void Reader::onLeft() {
  if (state.readerMode == ReaderMode::Menu) {
    pressButton(Button::Left);
    if (state.menuPage == 0) {
      state.menuPage = 1;
      state.currentItem = assets_.menuPageEnds[0];
    } else {
      --state.menuPage;
      state.currentItem = state.menuPage == 0 ? 0 : assets_.menuPageEnds[state.menuPage - 1];
    }
    drawMenuPage();
    highlightItem();
    releaseButton(Button::Left);
    return;
  }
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
  state.menuPage = state.currentItem >= kFirstItemOfPage1 ? 1 : 0;
  state.readerMode = ReaderMode::Menu;
  drawMenuPage();
  highlightItem();
  releaseButton(Button::Esc);
}

}  // namespace tarv
