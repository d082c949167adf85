#include "ColloquayMac/Shell/UndoToastView.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(UndoToastView, undoRunsTheOffersActionOnceAndAsksToWithdrawTheBanner) {
  UndoToastView banner;
  QStringList calls;
  banner.setToast(QStringLiteral("已忽略 3 条"), [&] { calls << QStringLiteral("undo"); });
  QSignalSpy undone(&banner, &UndoToastView::undone);
  banner.show();

  EXPECT_EQ(banner.undoButton()->text(), QStringLiteral("撤销"));
  QTest::mouseClick(banner.undoButton(), Qt::LeftButton);
  EXPECT_EQ(calls, QStringList{QStringLiteral("undo")});
  EXPECT_FALSE(undone.isEmpty());

  // The banner is on its way out: pressing again runs nothing.
  banner.undoButton()->click();
  EXPECT_EQ(calls, QStringList{QStringLiteral("undo")});
}

// A newer offer replaces the message at once, and its own action is the one that runs.
TEST(UndoToastView, newerOfferReplacesMessageAndAction) {
  UndoToastView banner;
  QStringList calls;
  banner.setToast(QStringLiteral("已接受「张三」"), [&] { calls << QStringLiteral("first"); });
  banner.setToast(QStringLiteral("已把 %@ 替换为「李四」"), [&] { calls << QStringLiteral("second"); });
  // Shown verbatim: a placeholder in the text stays as it is.
  EXPECT_EQ(banner.message(), QStringLiteral("已把 %@ 替换为「李四」"));
  EXPECT_EQ(banner.findChild<QLabel*>(QStringLiteral("message"))->textFormat(), Qt::PlainText);
  banner.undoButton()->click();
  EXPECT_EQ(calls, QStringList{QStringLiteral("second")});
  tov::test::saveShot(banner, QStringLiteral("undo-banner"));
}

// The undo button reads as a link on a light and on a dark window.
TEST(UndoToastView, undoTakesTheLinkColourOfTheAppearance) {
  UndoToastView banner;
  banner.setToast(QStringLiteral("已忽略 3 条"), [] {});
  banner.show();
  tov::test::expectTextInLinkColour(*banner.undoButton());
}

} // namespace
} // namespace tov
