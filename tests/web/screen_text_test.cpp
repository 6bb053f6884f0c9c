// The web host's reading of the screen, natively, on the reader run by the test rig: every
// page of the issue, walked through with the reader's keys, reads as the issue builder's dump
// writes it, and is named as the screen it is.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "host/web/web_screen.h"
#include "tests/support/reader_rig.h"
#include "tools/issue-builder/issue.h"

namespace {

using host::ScreenKind;
using host::ScreenShown;
using tarv::testing::ReaderRig;

// The dump's pages: "menu P" (counted from 1) and "article N page M", each its 20 lines.
std::map<std::string, std::string> dumpedPages() {
  std::ostringstream out;
  tarv::issue::writeDump(tarv::issue::readIssueTexts(TARV_CONTENT_DIR), out);
  std::istringstream in(out.str());
  std::map<std::string, std::string> pages;
  std::string line, name;
  int item = 0;
  while (std::getline(in, line)) {
    int a = 0, b = 0;
    if (std::sscanf(line.c_str(), "=== menu page %d ===", &a) == 1) {
      name = "menu " + std::to_string(a + 1);
    } else if (std::sscanf(line.c_str(), "=== item %d:", &a) == 1) {
      item = a;
      continue;
    } else if (std::sscanf(line.c_str(), "--- page %d of %d ---", &a, &b) == 2) {
      name = "article " + std::to_string(item + 1) + " page " + std::to_string(a);
    } else {
      pages[name] += line + "\n";
      continue;
    }
    pages[name];
  }
  return pages;
}

std::string nameOf(const ScreenShown& s) {
  if (s.kind == ScreenKind::Menu) return "menu " + std::to_string(s.menu);
  if (s.kind == ScreenKind::Article) {
    return "article " + std::to_string(s.article) + " page " + std::to_string(s.page);
  }
  return "kind " + std::to_string(int(s.kind));
}

TEST(WebScreen, EveryPageReadsAsTheDumpWritesIt) {
  const std::map<std::string, std::string> dump = dumpedPages();
  ASSERT_EQ(dump.size(), 2u + 95u);
  ReaderRig rig;
  host::ScreenText screen(rig.assets());
  int changes = 0;
  // Every frame, as the web host's frames (all rows named: a palette change does that).
  rig.watch([&] { changes += screen.update(rig.machine(), {0, 480}) ? 1 : 0; });
  std::map<std::string, int> seen;
  auto expectPage = [&](const std::string& name, int highlighted = 0) {
    rig.check([&, name, highlighted] {
      SCOPED_TRACE(name);
      EXPECT_EQ(nameOf(screen.shown()), name);
      ASSERT_TRUE(dump.count(name));
      EXPECT_EQ(screen.text(), dump.at(name));
      if (screen.shown().kind == ScreenKind::Menu) {
        EXPECT_EQ(screen.shown().article, highlighted);
      }
      ++seen[name];
    });
  };
  rig.wait(30).check([&] {
    EXPECT_EQ(screen.shown().kind, ScreenKind::Prompt);
    EXPECT_EQ(screen.text(),
              "                             ■ Tarvendel Issue #4 ■\n\n\n"
              "Use GUS for the Tarvendel Soundtrack?(Y/N)\n");
  });
  rig.type("n").wait(20).check([&] {
    EXPECT_EQ(screen.shown().kind, ScreenKind::Kit);
    EXPECT_NE(screen.text().find("SOUND SETUP"), std::string::npos);
  });
  rig.type("6").wait(150).check([&] { EXPECT_EQ(screen.shown().kind, ScreenKind::Title); });
  rig.wait(400);
  expectPage("menu 1", 1);
  // Each article from the menu, page by page, and back; Down to the next.
  const tarv::IssueAssets& assets = rig.assets();
  for (int item = 0; item < tarv::kItemCount; ++item) {
    rig.keys("enter");
    const int pages = assets.articleLastPage[size_t(item)] + 1;
    for (int page = 1; page <= pages; ++page) {
      if (page > 1) rig.keys("right");
      expectPage("article " + std::to_string(item + 1) + " page " + std::to_string(page));
    }
    rig.keys("esc");
    expectPage(item < assets.menuPageEnds[0] ? "menu 1" : "menu 2", item + 1);
    rig.keys("down");
    const int next = (item + 1) % tarv::kItemCount;
    expectPage(next < assets.menuPageEnds[0] ? "menu 1" : "menu 2", next + 1);
  }
  // The picture stands still: nothing to tell.
  rig.check([&] { changes = 0; }).wait(30).check([&] { EXPECT_EQ(changes, 0); });
  rig.keys("esc", 120);
  EXPECT_EQ(rig.run(600).why, pc::RunEnded::Why::Exit);
  // The program ended on its farewell screen, which the web host goes on showing.
  EXPECT_TRUE(screen.update(rig.machine(), {0, 400}));
  EXPECT_EQ(screen.shown().kind, ScreenKind::Farewell);
  EXPECT_EQ(screen.text().substr(0, 15), "···■···");
  for (const auto& [name, text] : dump) EXPECT_GE(seen[name], 1) << name << " was not seen";
}

TEST(WebScreen, TheTextAreaIsLookedAtOnlyWhenItsRowsChanged) {
  ReaderRig rig;
  host::ScreenText screen(rig.assets());
  rig.watch([&] { screen.update(rig.machine(), {0, 480}); });
  rig.type("n6").wait(400).unwatch();
  rig.keys("enter").check([&] {
    // The article's page is drawn, but the rows named are the control panel's alone.
    EXPECT_FALSE(screen.update(rig.machine(), {430, 480}));
    EXPECT_EQ(screen.shown().kind, ScreenKind::Menu);
    EXPECT_TRUE(screen.update(rig.machine(), {100, 101}));
    EXPECT_EQ(screen.shown().kind, ScreenKind::Article);
    EXPECT_EQ(screen.shown().article, 1);
    EXPECT_EQ(screen.shown().pages, 2);
    EXPECT_EQ(screen.title(1), "Editor Talk");
    // Asked again about the same screen: nothing new.
    EXPECT_FALSE(screen.update(rig.machine(), {0, 480}));
  });
  rig.key("esc").wait(70).key("esc");
  EXPECT_EQ(rig.run(600).why, pc::RunEnded::Why::Exit);
}

}  // namespace
