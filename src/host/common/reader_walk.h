// What the reader shows, as a host follows it, and a walk to a screen that a host was asked
// for (a link, the browser's Back), made of the keys a reader would press, one at a time:
// each is pressed only once the program waits for the next key, so that none is lost while
// a page is drawn.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "resources/assets.h"

namespace tarv {
class Tarvendel;
}

namespace host {

// What is on the screen. Pages, items and articles are counted from 0, as the program
// counts them.
struct ReaderView {
  enum class Kind : uint8_t { Starting, Prompt, KitSetup, Opening, Menu, Article, Farewell };
  Kind kind = Kind::Starting;
  int menuPage = 0;  // the menu page of `item`, 0 or 1
  int item = 0;      // the highlighted item, or the article on screen
  int page = 0;      // the article's page on screen
  int pages = 0;     // the article's pages
  // The program waits for the next key, with none waiting for it: the screen stands as the
  // last key left it.
  bool ready = false;
  bool operator==(const ReaderView&) const = default;
};

// The view of the reader program `program` running on `machine`.
ReaderView readerView(const tarv::Tarvendel& program, pc::Machine& machine);

// The pages of article `item` of the issue; 0 for an item it does not have.
int articlePages(const tarv::IssueAssets& issue, int item);
// The menu page that lists item `item`.
int menuPageOf(const tarv::IssueAssets& issue, int item);
// The item whose label lies on text row `row` (0 to 19) of menu page `menuPage`, or -1.
int itemAtRow(const tarv::IssueAssets& issue, int menuPage, int row);

// Where a walk goes: a menu page (with whatever item the way there highlights), or a page
// of an article.
struct ReaderGoal {
  enum class Kind : uint8_t { Menu, Article };
  Kind kind = Kind::Menu;
  int menuPage = 0;
  int item = 0;
  int page = 0;
  bool operator==(const ReaderGoal&) const = default;
};

bool reached(const ReaderView& view, const ReaderGoal& goal);
// The key a reader presses next on the way from the menu or an article to `goal`; none
// once it is reached, or away from the menu and the articles. Within a menu page the
// highlight walks by Up and Down to the item, as a reader's eye follows the rows; an
// article one away is reached by Up or Down from the article before or after, one further
// by the menu.
std::optional<pc::KeyCode> nextKey(const tarv::IssueAssets& issue, const ReaderView& view,
                                   const ReaderGoal& goal);

// Presses the keys of a walk at frame ends: each is held for a few frames and let go,
// the next pressed once the program is ready again.
class ReaderWalk {
 public:
  // Frames a key of the walk is held down, as the headless host's `key` holds it.
  static constexpr int kHoldFrames = 3;

  // Walks in the issue the program shows.
  explicit ReaderWalk(const tarv::IssueAssets& issue) : issue_(&issue) {}

  void start(const ReaderGoal& goal) { goal_ = goal; }
  // Ends the walk where it is (a key still held is let go as usual).
  void stop() { goal_.reset(); }
  // Whether a walk is under way: it has a goal not yet reached.
  bool walking() const { return goal_.has_value(); }
  // At a frame end, with the view as it is now: lets go of the key held long enough, or
  // presses the next one where the program is ready for it. Ends the walk at its goal.
  void onFrame(pc::Machine& machine, const ReaderView& view);

 private:
  const tarv::IssueAssets* issue_;
  std::optional<ReaderGoal> goal_;
  std::optional<pc::KeyCode> held_;
  int heldFrames_ = 0;
};

}  // namespace host
