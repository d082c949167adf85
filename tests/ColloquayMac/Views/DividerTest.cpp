#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tov {
namespace {

using Theme = ColloquayTheme;

// A rule between rows spans the column one pixel high, a rule between columns spans the row
// one pixel wide, whatever room the layout has.
TEST(Divider, isOnePixelAcrossItsLayoutAndSpansTheRest) {
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  column->addWidget(new QWidget, 1);
  auto* across = new Divider(Qt::Horizontal);
  column->addWidget(across);
  column->addWidget(new QWidget, 1);
  row->addLayout(column, 1);
  auto* down = new Divider(Qt::Vertical);
  row->addWidget(down);
  row->addWidget(new QWidget, 1);
  host.resize(301, 200);
  host.show();
  QApplication::processEvents();

  EXPECT_EQ(across->height(), 1);
  EXPECT_EQ(across->width(), column->geometry().width());
  EXPECT_EQ(down->width(), 1);
  EXPECT_EQ(down->height(), 200);
}

// The line takes the border colour of the appearance it is drawn in, and the other one after
// the appearance changes, without being built again.
TEST(Divider, paintsTheBorderColourOfTheCurrentAppearance) {
  Theme& theme = Theme::instance();
  const Theme::Appearance before = theme.appearance();
  for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
    SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
    Divider divider(orientation);
    divider.resize(orientation == Qt::Horizontal ? QSize(40, 1) : QSize(1, 40));
    for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
      theme.setAppearance(appearance);
      const QImage image = divider.grab().toImage();
      const QColor expected = Theme::color(Theme::Color::border, appearance);
      EXPECT_EQ(image.pixelColor(0, 0), expected);
      EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), expected);
    }
  }
  theme.setAppearance(before);
}

} // namespace
} // namespace tov
