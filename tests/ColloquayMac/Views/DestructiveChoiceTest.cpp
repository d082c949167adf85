/*
 * Builds a warning box with a destructive button and a keep button and drives it by keyboard:
 * Return must leave it open with the action unpressed whichever button has focus, and Escape must
 * close it.
 */
#include "ColloquayMac/Shell/DestructiveChoice.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// Return destroys nothing: the box stays open and the action is not pressed; Escape takes
// the way back.
TEST(DestructiveChoice, returnPressesNothingAndEscapeTakesTheWayBack) {
  QWidget window;
  window.show();
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("删除？"),
                              QStringLiteral("删除后无法恢复。"), QMessageBox::NoButton, &window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  const DestructiveChoice choice =
      DestructiveChoice::add(*box, QStringLiteral("删除"), QStringLiteral("deleteButton"),
                             QStringLiteral("保留"), QStringLiteral("keepButton"));
  EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("deleteButton")), choice.action);
  EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("keepButton")), choice.keep);
  EXPECT_EQ(box->buttonRole(choice.action), QMessageBox::DestructiveRole);
  QSignalSpy pressed(choice.action, &QPushButton::clicked);
  // The box frees itself on closing, so the last wait looks through this guarded pointer; `box`
  // itself may dangle by then.
  const QPointer<QMessageBox> shown = box;
  box->open();
  ASSERT_TRUE(eventually([&] { return box->isVisible(); }));

  // Focusing an auto-default push button makes it the dialog's default, which Return sent to the
  // box would press, so both buttons are tried.
  for (QPushButton* button : {choice.action, choice.keep}) {
    button->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isVisible());
  }
  EXPECT_EQ(pressed.size(), 0);

  QTest::keyClick(box, Qt::Key_Escape);
  ASSERT_TRUE(eventually([&] { return !shown || !shown->isVisible(); }));
  EXPECT_EQ(pressed.size(), 0);
}

} // namespace
} // namespace tov
