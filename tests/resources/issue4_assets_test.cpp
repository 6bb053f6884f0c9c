// The assets the program is built with, from content/issue4: their tables must be those
// the reader's navigation and drawing are laid out for.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "resources/assets.h"
#include "resources/lzw.h"

namespace tarv {
namespace {

struct ItemRow {
  int page, row, screenOffset, labelLength, labelOffset, group, lastPage, decodedLength;
};

// Every column of the issue's item table but the article offsets, which follow from the
// compressed streams.
constexpr ItemRow kItemTable[kItemCount] = {
    {0, 3, 0x2D19, 11, 0, 0, 1, 3200},     {0, 4, 0x3219, 23, 55, 0, 1, 3200},
    {0, 6, 0x3C19, 44, 110, 0, 3, 6400},   {0, 7, 0x4119, 29, 165, 0, 6, 11200},
    {0, 9, 0x4B19, 21, 220, 0, 6, 11200},  {0, 10, 0x5019, 22, 275, 0, 2, 4800},
    {0, 11, 0x5519, 25, 330, 0, 3, 6400},  {0, 12, 0x5A19, 24, 385, 0, 4, 8000},
    {0, 13, 0x5F19, 28, 440, 0, 2, 4800},  {0, 14, 0x6419, 25, 495, 0, 3, 6400},
    {0, 15, 0x6919, 18, 550, 0, 1, 3200},  {0, 17, 0x7319, 29, 605, 0, 6, 11200},
    {0, 18, 0x7819, 50, 660, 0, 4, 8000},  {1, 3, 0x2D19, 20, 715, 1, 2, 4800},
    {1, 4, 0x3219, 33, 770, 1, 2, 4800},   {1, 5, 0x3719, 12, 825, 1, 1, 3200},
    {1, 6, 0x3C19, 10, 880, 1, 2, 4800},   {1, 7, 0x4119, 19, 935, 1, 2, 4800},
    {1, 8, 0x4619, 15, 990, 1, 2, 4800},   {1, 10, 0x5019, 43, 1045, 1, 1, 3200},
    {1, 11, 0x5519, 31, 1100, 1, 0, 1600}, {1, 13, 0x5F19, 27, 1155, 1, 2, 4800},
    {1, 15, 0x6919, 12, 1210, 1, 1, 3200}, {1, 16, 0x6E19, 20, 1265, 1, 5, 9600},
    {1, 17, 0x7319, 29, 1320, 1, 3, 6400}, {1, 18, 0x7819, 10, 1375, 1, 4, 8000},
};

std::vector<uint8_t> bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

class IssueAssetsTest : public ::testing::Test {
 protected:
  const IssueAssets& assets = issueAssets();
  std::unique_ptr<LzwWorkArea> work = std::make_unique<LzwWorkArea>();
};

TEST_F(IssueAssetsTest, ItemTablesAreTheIssuesTable) {
  for (int i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(i);
    const ItemRow& want = kItemTable[i];
    EXPECT_EQ(assets.itemScreenOffsets[i], want.screenOffset);
    EXPECT_EQ(assets.itemScreenOffsets[i], 7680 + 1280 * want.row + 25);
    EXPECT_EQ(assets.itemLabelLengths[i], want.labelLength);
    EXPECT_EQ(assets.itemLabelOffsets[i], want.labelOffset);
    EXPECT_EQ(assets.articleLastPage[i], want.lastPage);
    EXPECT_EQ(want.group, i < assets.menuPageEnds[0] ? 0 : 1);
    EXPECT_EQ(want.page, want.group);
    // The article decodes from its group to exactly its pages.
    const std::span<const uint8_t> group =
        assets.articleGroups[static_cast<std::size_t>(want.group)];
    ASSERT_LT(assets.articleOffsets[i], group.size());
    std::vector<uint8_t> article(16000);
    const LzwOutcome outcome = lzwDecode(*work, group.subspan(assets.articleOffsets[i]), article);
    EXPECT_EQ(outcome.status, LzwStatus::complete);
    EXPECT_EQ(outcome.written, static_cast<std::size_t>(want.decodedLength));
    EXPECT_EQ(std::count(article.begin(), article.begin() + want.decodedLength, 0), 0);
  }
  EXPECT_EQ(assets.menuPageEnds, (std::array<uint16_t, 2>{13, 26}));
  EXPECT_EQ(assets.articleOffsets[0], 0);
  EXPECT_EQ(assets.articleOffsets[13], 0);
  for (const std::span<const uint8_t>& group : assets.articleGroups) {
    EXPECT_LE(group.size(), 65536u);
    ASSERT_GE(group.size(), 3u);
    EXPECT_EQ(bytes(group.last(3)), (std::vector<uint8_t>{0, 0, 0}));
  }
}

TEST_F(IssueAssetsTest, EveryLabelReproducesItsMenuRow) {
  ASSERT_EQ(assets.menuPages.size(), 3200u);
  ASSERT_EQ(assets.itemLabels.size(), 26u * 55u);
  for (int i = 0; i < kItemCount; ++i) {
    SCOPED_TRACE(i);
    const ItemRow& want = kItemTable[i];
    const auto label = assets.itemLabels.subspan(assets.itemLabelOffsets[i], kLabelChars);
    const auto row = assets.menuPages.subspan(
        static_cast<std::size_t>(want.page * 1600 + want.row * 80 + 25), kLabelChars);
    EXPECT_EQ(bytes(label), bytes(row));
    // The highlight covers the label up to its last non-blank and nothing more.
    const int length = assets.itemLabelLengths[i];
    EXPECT_NE(label[static_cast<std::size_t>(length - 1)], 0x20);
    for (std::size_t k = static_cast<std::size_t>(length); k < label.size(); ++k) {
      EXPECT_EQ(label[k], 0x20);
    }
  }
}

TEST_F(IssueAssetsTest, PicturesAndTitleHaveTheirSizes) {
  EXPECT_EQ(assets.font.size(), 4096u);
  EXPECT_EQ(assets.farewellScreen.size(), 2080u);
  EXPECT_EQ(assets.backgroundArt.size(), 2u * 4968u);
  EXPECT_EQ(assets.frameImage.size(), 16000u);
  EXPECT_EQ(assets.bannerImage.size(), 25600u);
  EXPECT_EQ(assets.pressedButtons.size(), 6u * 840u);
  EXPECT_EQ(assets.keyCapImages.size(), 4u * 104u);
  const std::size_t lengths[2] = {27898, 27840};
  for (std::size_t plane = 0; plane < 2; ++plane) {
    SCOPED_TRACE(plane);
    std::vector<uint8_t> out(64000);
    const LzwOutcome outcome = lzwDecode(*work, assets.titlePlanes[plane], out);
    EXPECT_EQ(outcome.status, LzwStatus::complete);
    EXPECT_EQ(outcome.written, lengths[plane]);
  }
  for (int glyph : {0x00, 0x20, 0xFF}) {
    for (int line = 0; line < 16; ++line) EXPECT_EQ(assets.font[glyph * 16 + line], 0) << glyph;
  }
}

}  // namespace
}  // namespace tarv
