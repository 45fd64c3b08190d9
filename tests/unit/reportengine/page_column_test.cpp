// The preview window's column of pages: which pages a view shows, which one
// the counter names, and what each zoom makes of a page.
#include "reportengine/delivery/preview/page_column.h"

#include <gtest/gtest.h>

namespace qm::reportengine::preview {
namespace {

constexpr double kGap = PageColumn::kGap;

TEST(PageColumn, ZoomsFitTheViewAndStayWithinTheirLimits) {
  PageColumn column(3, 600, 800);
  column.SetView(600 + 2 * kGap, 400 + 2 * kGap);
  EXPECT_DOUBLE_EQ(column.Scale(), 1.0);  // fit width
  column.SetZoom(Zoom::FitPage);
  EXPECT_DOUBLE_EQ(column.Scale(), 0.5);
  column.SetZoom(Zoom::Fixed, 2);
  EXPECT_DOUBLE_EQ(column.Scale(), 2.0);
  column.ZoomIn();
  EXPECT_DOUBLE_EQ(column.Scale(), 2.5);
  for (int i = 0; i < 20; ++i) column.ZoomIn();
  EXPECT_DOUBLE_EQ(column.Scale(), PageColumn::kMaxScale);
  for (int i = 0; i < 40; ++i) column.ZoomOut();
  EXPECT_DOUBLE_EQ(column.Scale(), PageColumn::kMinScale);
  // A window too narrow for any page still shows one at the smallest zoom.
  column.SetZoom(Zoom::FitWidth);
  column.SetView(1, 1);
  EXPECT_DOUBLE_EQ(column.Scale(), PageColumn::kMinScale);
}

TEST(PageColumn, AViewShowsThePagesItCrossesAndNamesTheOneInItsUpperThird) {
  // Pages 100 pixels high at fit width, a view of 150 pixels.
  PageColumn column(30000, 100, 100);
  column.SetView(100 + 2 * kGap, 150);
  const double pitch = 100 + kGap;
  struct Case {
    double offset;
    int32_t first, last, current;
  } cases[] = {
      {0, 0, 1, 0},
      {pitch + kGap, 1, 2, 1},
      {pitch * 0.9, 0, 2, 1},
      {pitch * 29999 + kGap, 29999, 29999, 29999},
      {pitch * 40000, 29999, 29999, 29999},
  };
  for (const Case& c : cases) {
    const auto visible = column.Visible(c.offset);
    EXPECT_EQ(visible.first, c.first) << c.offset;
    EXPECT_EQ(visible.last, c.last) << c.offset;
    EXPECT_EQ(column.Current(c.offset), c.current) << c.offset;
  }
  EXPECT_DOUBLE_EQ(column.TotalHeight(), 30000 * pitch + kGap);
  EXPECT_DOUBLE_EQ(column.PageTop(2), kGap + 2 * pitch);
}

TEST(PageColumn, ADocumentWithoutPagesShowsNone) {
  PageColumn column(0, 595, 842);
  const auto visible = column.Visible(0);
  EXPECT_LT(visible.last, visible.first);
  EXPECT_EQ(column.Current(0), 0);
}

}  // namespace
}  // namespace qm::reportengine::preview
