/*
 * Pins the exact Chinese text of each status message and the way back from text to message. The
 * text is what parseMessage has to go by, so a changed character would leave texts written earlier
 * unrecognised. Messages with a payload carry it inside the text and must return it unaltered.
 */
#include "TovCore/Meeting/CoreMessage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tov;

TEST(CoreMessage, StoredTextsAreExact) {
  struct Case {
    const char* name;
    CoreMessage message;
    QString expected;
  };
  // The numbers of partFailed are, in order, the parts done, the total and the part that failed:
  // 2, 5, 3 reads as 2/5 with part 3 failing.
  const Case cases[] = {
      {"partFailed", CoreMessage::partFailed(2, 5, 3, QStringLiteral("x")),
       QStringLiteral("已完成 2/5 部分；第 3 部分失败：x")},
      {"consolidationFailed", CoreMessage::consolidationFailed(QStringLiteral("超时")),
       QStringLiteral("各部分已完成，全局成文失败：超时。分部结果已保留，可继续生成。")},
      {"runInterrupted", CoreMessage::runInterrupted(), QStringLiteral("上次运行中断，等待恢复")},
      {"consolidationInterrupted", CoreMessage::consolidationInterrupted(),
       QStringLiteral("上次全局成文中断，等待恢复")},
      {"cancelled", CoreMessage::cancelled(), QStringLiteral("已取消")},
      {"noVisibleContent", CoreMessage::noVisibleContent(), QStringLiteral("没有生成可见正文")},
      {"partNoVisibleContent", CoreMessage::partNoVisibleContent(), QStringLiteral("本部分没有返回可见正文")},
      {"partTruncated", CoreMessage::partTruncated(), QStringLiteral("本部分在续写后仍被输出上限截断")},
      {"consolidationNoVisibleContent", CoreMessage::consolidationNoVisibleContent(),
       QStringLiteral("全局成文没有返回可见正文")},
      {"consolidationTruncated", CoreMessage::consolidationTruncated(),
       QStringLiteral("全局成文在续写后仍被输出上限截断")},
      {"outlineUnparseable", CoreMessage::outlineUnparseable(), QStringLiteral("模型返回的大纲格式无法识别")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.text(), c.expected);
    EXPECT_EQ(c.message.chineseText(), c.expected);
  }
}

TEST(CoreMessage, EveryMessageReadsBackFromItsText) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The details are chosen to confuse a parser: empty, with line feeds at the end, holding a
  // complete message of the same kind, or ending in the fixed closing words. In the last case
  // those words occur twice, and only the final ones may be cut off. That entry is read below as
  // messages[6], so new entries belong after it.
  const CoreMessage messages[] = {
      CoreMessage::partFailed(2, 5, 3, QStringLiteral("x")),
      CoreMessage::partFailed(0, 1, 1, QString()),
      CoreMessage::partFailed(max, max, max, QStringLiteral("第一行\n第二行\r\n")),
      CoreMessage::partFailed(1, 2, 2, QStringLiteral("已完成 1/2 部分；第 2 部分失败：嵌套")),
      CoreMessage::consolidationFailed(QString()),
      CoreMessage::consolidationFailed(QStringLiteral("多行\n细节")),
      CoreMessage::consolidationFailed(QStringLiteral("细节。分部结果已保留，可继续生成。")),
      CoreMessage::runInterrupted(),
      CoreMessage::consolidationInterrupted(),
      CoreMessage::cancelled(),
      CoreMessage::noVisibleContent(),
      CoreMessage::partNoVisibleContent(),
      CoreMessage::partTruncated(),
      CoreMessage::consolidationNoVisibleContent(),
      CoreMessage::consolidationTruncated(),
      CoreMessage::outlineUnparseable(),
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(message.text().toStdString());
    EXPECT_EQ(CoreMessage::parseMessage(message.text()), message);
  }
  // The detail keeps its own copy of the fixed ending.
  EXPECT_EQ(CoreMessage::parseMessage(messages[6].text())->detail(), QStringLiteral("细节。分部结果已保留，可继续生成。"));
}

TEST(CoreMessage, OtherTextsReadBackAsNothing) {
  struct Case {
    const char* name;
    QString text;
  };
  // The whole text must match, so one extra space, line feed or leading word makes it a plain
  // text. Numbers must be ASCII digits within 64 bits: 9223372036854775808 is one more than the
  // largest value. A negative count can be written but does not read back.
  const Case cases[] = {
      {"trailing space", QStringLiteral("已取消 ")},
      {"trailing line feed", QStringLiteral("已取消\n")},
      {"empty", QString()},
      {"plain failure text", QStringLiteral("网络错误")},
      {"number beyond 64 bits", QStringLiteral("已完成 9223372036854775808/5 部分；第 3 部分失败：x")},
      {"full-width digits", QStringLiteral("已完成 ２/5 部分；第 3 部分失败：x")},
      {"Arabic-Indic digits", QStringLiteral("已完成 ٢/5 部分；第 3 部分失败：x")},
      {"negative number", CoreMessage::partFailed(-1, 5, 3, QStringLiteral("x")).text()},
      {"missing space", QStringLiteral("已完成2/5 部分；第 3 部分失败：x")},
      {"consolidation without ending", QStringLiteral("各部分已完成，全局成文失败：超时。")},
      {"leading text", QStringLiteral("注意：各部分已完成，全局成文失败：超时。分部结果已保留，可继续生成。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unknown text is an ordinary result and gives nullopt, so a caller can go on showing the text
    // as it is.
    EXPECT_EQ(CoreMessage::parseMessage(c.text), std::nullopt);
  }
}

TEST(CoreMessage, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(CoreMessage::partFailed(1, 2, 3, QStringLiteral("d")), CoreMessage::partFailed(1, 2, 3, QStringLiteral("d")));
  EXPECT_NE(CoreMessage::partFailed(1, 2, 3, QStringLiteral("d")), CoreMessage::partFailed(1, 2, 2, QStringLiteral("d")));
  // With empty and zero payloads on both sides, the kind of message alone must tell them apart.
  EXPECT_NE(CoreMessage::consolidationFailed(QString()), CoreMessage::partFailed(0, 0, 0, QString()));
  EXPECT_NE(CoreMessage::cancelled(), CoreMessage::runInterrupted());
}
