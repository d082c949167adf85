#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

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

} // namespace
} // namespace tov
