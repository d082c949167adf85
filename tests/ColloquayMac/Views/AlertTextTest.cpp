// Alerts lay their texts out in lines that end where a word or a phrase ends, in the fonts of
// the locale the suite runs under (ctest runs this suite under zh_CN.UTF-8 too), and keep
// those lines through a change of appearance.

#include "ColloquayMac/Shell/AlertText.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace tov {
namespace {

// Messages of the application's alerts, short and long, with paths, numbers and English from
// a service, the message alone or with an explanation.
TEST(AlertText, linesEndOnlyWhereAWordOrPhraseEnds) {
  struct Case {
    const char* name;
    QString text;
    QString informative;
  };
  const Case cases[] = {
      {"stop the recording", QStringLiteral("结束这场录音？"),
       QStringLiteral("结束后，剩余片段会继续转写。")},
      {"export refused", QStringLiteral("导出结果"), QStringLiteral("导出失败：没有写入权限")},
      {"recording problem, longer than a line", QStringLiteral("出错了"),
       QStringLiteral("录音过程中出现问题：电脑忙不过来，麦克风约 256 毫秒的声音没能录下（已用静音补齐）。"
                      "已录下的内容已保存。")},
      {"message only, longer than a line",
       QStringLiteral("Colloquay 的更新由系统的软件包管理器提供，请用它检查和安装新版本。"), QString()},
      {"project deletion", QStringLiteral("删除项目「产品评审」？"),
       QStringLiteral("2 场会议、3 条资料将移到「未分类」，不会删除任何数据。")},
      {"export failures, a path a line", QStringLiteral("导出结果"),
       QStringLiteral("已导出 3 个文件，2 个失败：\n"
                      "产品评审/会议/二〇二五年第三季度产品路线图评审会议纪要与后续行动计划.md（没有写入权限）\n"
                      "产品评审/学习卡/周会.md（磁盘已满）")},
      {"a service's English", QStringLiteral("出错了"),
       QStringLiteral("测试失败：The server closed the connection before the reply was complete, so "
                      "nothing was saved. Check the address and try again.")},
      {"a name wider than a line", QStringLiteral("把会议移到「第三季度产品路线图与客户交付计划联合评审会议记录」？"),
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Colloquay"), QString(),
                    QMessageBox::NoButton);
    box.addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    setAlertText(box, c.text, c.informative);
    box.show();
    test::expectAlertKeepsWordsWhole(box, c.text, c.informative);
  }
}

// An open alert given a new text lays that one out: the error alert shows each new message in
// the box it has.
TEST(AlertText, anOpenAlertLaysOutItsNewText) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("出错了"), QString(), QMessageBox::Ok);
  setAlertText(box, QStringLiteral("出错了"), QStringLiteral("移动会议失败"));
  box.show();
  const QString report = QStringLiteral(
      "录音过程中出现问题：电脑忙不过来，系统声音约 1200 毫秒的声音没能录下（已用静音补齐）。已录下的内容已保存。");
  setAlertText(box, QStringLiteral("出错了"), report);
  test::expectAlertKeepsWordsWhole(box, QStringLiteral("出错了"), report);
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(QString(label->text()).remove(QLatin1Char('\n')), report);
}

} // namespace
} // namespace tov
