#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tov {
namespace {

// Push buttons keep room on both sides of their labels, long Chinese ones included (they
// used to fill the button edge to edge).
TEST(ApplicationStyle, buttonLabelsKeepRoomOnBothSides) {
  for (const QString& title : {QStringLiteral("保存并设为默认"), QStringLiteral("设为当前版本"),
                               QStringLiteral("导出 2 场会议…"), QStringLiteral("好")}) {
    SCOPED_TRACE(title.toStdString());
    QPushButton button(title);
    const int label = button.fontMetrics().horizontalAdvance(title);
    EXPECT_GE(button.sizeHint().width() - label, 2 * 12)
        << "hint " << button.sizeHint().width() << " for a label of " << label;
  }
}

// A password field's dots are no bigger than the text's small letters (the style's black
// circle came from the CJK face, a full-width disc).
TEST(ApplicationStyle, passwordDotsAreTheSizeOfTheText) {
  QLineEdit field;
  field.setEchoMode(QLineEdit::Password);
  const QChar dot(QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                   &field));
  const QFontMetrics metrics = field.fontMetrics();
  const QRect drawn = metrics.tightBoundingRect(QString(dot));
  const QRect letter = metrics.tightBoundingRect(QStringLiteral("o"));
  EXPECT_GT(drawn.width(), 0);
  EXPECT_LE(drawn.width(), letter.width());
  EXPECT_LE(drawn.height(), letter.height());
  field.setText(QStringLiteral("sk-secret-key"));
  field.resize(240, field.sizeHint().height());
  test::saveShot(field, QStringLiteral("password-field"));
}

// Runs of columns of `area` that hold some ink (a pixel far from the window colour), left to
// right, each with the rows its ink spans.
struct InkRun {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

QList<InkRun> inkRuns(const QImage& image, const QRect& area, const QColor& background) {
  QList<InkRun> runs;
  bool inRun = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
              std::abs(pixel.blue() - background.blue()) < 200)
        continue;
      if (top < 0)
        top = y;
      bottom = y;
    }
    if (top < 0) {
      inRun = false;
      continue;
    }
    if (!inRun)
      runs.append({x, x, top, bottom});
    InkRun& run = runs.back();
    run.right = x;
    run.top = std::min(run.top, top);
    run.bottom = std::max(run.bottom, bottom);
    inRun = true;
  }
  return runs;
}

// A tool button that opens a menu shows its arrow right after its label, on the label's line
// and inside the button (the base style hung it below the line, at the very edge); as the
// player's rate (1×) and, with its symbol, the meeting's 更多.
TEST(ApplicationStyle, aMenuArrowSitsBesideTheLabelOnItsLine) {
  const struct {
    QString title;
    bool withSymbol;
  } cases[] = {{QStringLiteral("1×"), false}, {QStringLiteral("更多"), false}, {QStringLiteral("更多"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + (c.withSymbol ? " with its symbol" : ""));
    QWidget window;
    window.setAutoFillBackground(true);
    auto* button = new QToolButton(&window);
    button->setText(c.title);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(c.withSymbol ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    if (c.withSymbol)
      button->setIcon(Icons::icon(Icons::Symbol::more));
    button->setMenu(new QMenu(button));
    button->resize(button->sizeHint());
    window.resize(button->size());
    window.show();
    QApplication::processEvents();
    // Inside the frame a hovered button draws.
    const QList<InkRun> runs = inkRuns(window.grab().toImage(), button->rect().adjusted(2, 2, -2, -2),
                                       window.palette().color(QPalette::Window));
    ASSERT_GE(runs.size(), 2);
    const InkRun& arrow = runs.back();
    int textTop = runs.front().top;
    int textBottom = runs.front().bottom;
    for (qsizetype index = 0; index + 1 < runs.size(); ++index) {
      textTop = std::min(textTop, runs[index].top);
      textBottom = std::max(textBottom, runs[index].bottom);
    }
    EXPECT_GE(arrow.top, textTop);
    EXPECT_LE(arrow.bottom, textBottom);
    EXPECT_LE(std::abs((arrow.top + arrow.bottom) - (textTop + textBottom)), 4);
    EXPECT_LT(arrow.right, button->width() - 4);

    // Close to the label (not 11 to 16 pixels off), the two centred together in the button.
    const int gap = arrow.left - runs[runs.size() - 2].right - 1;
    EXPECT_GE(gap, 2);
    EXPECT_LE(gap, 6) << "gap";
    const int roomBefore = runs.front().left;
    const int roomAfter = button->width() - 1 - arrow.right;
    EXPECT_LE(std::abs(roomBefore - roomAfter), 3) << roomBefore << " before, " << roomAfter << " after";
  }
}

} // namespace
} // namespace tov
