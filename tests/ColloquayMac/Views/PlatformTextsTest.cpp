// The toolkit's own pieces (standard buttons, file panels, a text field's edit menu) speak
// Chinese like the rest of the application once its texts are installed.

#include "ColloquayMac/Shell/PlatformTexts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace tov {
namespace {

TEST(PlatformTexts, theToolkitsButtonsPanelsAndMenusSpeakChinese) {
  ASSERT_TRUE(PlatformTexts::install(*qApp));

  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("打开"));

  QFileDialog panel;
  panel.setOption(QFileDialog::DontUseNativeDialog);
  const auto* lookIn = panel.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_FALSE(lookIn->text().contains(QStringLiteral("Look in")));

  QLineEdit field;
  const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_TRUE(menu->actions().first()->text().startsWith(QStringLiteral("撤消")))
      << menu->actions().first()->text().toStdString();
}

} // namespace
} // namespace tov
