#include "ColloquayMac/Shell/FlowLayout.h"

#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace tov {
namespace {

struct ArrangeCase {
  const char* name;
  QList<QSize> sizes;
  std::optional<int> maxWidth;
  int spacing;
  QList<QPoint> positions;
  QSize size;
};

// Placement as the wrapping rule gives it: the next item goes on a new row only when the row
// already holds one and the item would pass the right edge.
TEST(FlowLayout, arrangesItemsInRowsThatWrapBeforeTheRightEdge) {
  const int h = 20;
  const QList<ArrangeCase> cases{
      {"no items", {}, 100, 6, {}, QSize(0, 0)},
      {"no items, no width", {}, std::nullopt, 6, {}, QSize(0, 0)},
      {"three of 40 in 90",
       {{40, h}, {40, h}, {40, h}}, 90, 6,
       {{0, 0}, {46, 0}, {0, h + 6}}, QSize(86, 2 * h + 6)},
      {"no width: one row",
       {{40, h}, {40, h}, {40, h}}, std::nullopt, 6,
       {{0, 0}, {46, 0}, {92, 0}}, QSize(132, h)},
      {"width 0: a row each",
       {{40, h}, {30, 10}, {50, h}}, 0, 6,
       {{0, 0}, {0, h + 6}, {0, h + 6 + 10 + 6}}, QSize(50, h + 6 + 10 + 6 + h)},
      {"too wide for the row stands alone and overflows",
       {{30, h}, {200, h}, {30, h}}, 100, 6,
       {{0, 0}, {0, h + 6}, {0, 2 * (h + 6)}}, QSize(200, 3 * h + 12)},
      {"exactly filling the row stays in it",
       {{47, h}, {47, h}}, 100, 6,
       {{0, 0}, {53, 0}}, QSize(100, h)},
      {"rows are as tall as their tallest item and top-aligned",
       {{40, 10}, {40, 30}, {40, 15}}, 90, 4,
       {{0, 0}, {44, 0}, {0, 34}}, QSize(84, 49)},
  };
  for (const ArrangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FlowLayout::Arrangement arrangement = FlowLayout::arrange(c.sizes, c.maxWidth, c.spacing);
    EXPECT_EQ(arrangement.positions, c.positions);
    EXPECT_EQ(arrangement.size, c.size);
  }
}

// The same rule on real widgets: each child at its ideal size, where the rule puts it, and
// the layout asks for the height its rows need at a width.
TEST(FlowLayout, placesChildWidgetsAtTheirIdealSizeInsideItsBounds) {
  QWidget host;
  auto* layout = new FlowLayout(6, &host);
  layout->setContentsMargins(3, 5, 3, 5);
  QList<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    auto* child = new QWidget;
    child->setFixedSize(40, 20);
    layout->addWidget(child);
    children.append(child);
  }
  EXPECT_EQ(layout->sizeHint(), QSize(132 + 6, 20 + 10));
  EXPECT_EQ(layout->heightForWidth(96), 2 * 20 + 6 + 10);

  layout->setGeometry(QRect(0, 0, 96, 200));
  EXPECT_EQ(children[0]->geometry(), QRect(3, 5, 40, 20));
  EXPECT_EQ(children[1]->geometry(), QRect(49, 5, 40, 20));
  EXPECT_EQ(children[2]->geometry(), QRect(3, 31, 40, 20));

  // A hidden child takes no place.
  children[1]->hide();
  layout->setGeometry(QRect(0, 0, 96, 200));
  EXPECT_EQ(children[2]->geometry(), QRect(49, 5, 40, 20));
}

} // namespace
} // namespace tov
