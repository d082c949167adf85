/*
 * Pins the text and settings of the request built from a note and its title, then feeds that text
 * to the reply parser. The expected rules come from a fixture file, so a change of wording in the
 * prompt has to be made there too. The last test ties the two sides together: the JSON sample
 * inside the prompt must stay readable by the parser that handles the replies.
 */
#include "TovCore/Knowledge/SedimentPrompt.h"
#include "TovCore/Knowledge/SedimentResponseParser.h"
#include "TovCore/Support/Text.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tov;

namespace {

// A failed open is reported but does not stop the test; the comparison then runs against empty
// text.
QString knowledgeFixture(const char* name) {
  QFile file(test::fixturePath(QStringLiteral("knowledge/") + QLatin1String(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(SedimentPrompt, RequestCarriesTitleRulesAndNoteExactly) {
  const LLMRequest request =
      SedimentPrompt::request(QStringLiteral("## 决策\n上线"), QStringLiteral(" 周会 "));
  ASSERT_EQ(request.messages.size(), 2);
  EXPECT_EQ(request.messages[0],
            LLMMessage::system(QStringLiteral(
                "你是 Colloquay 的纪要沉淀助手。你只根据当前纪要提炼结构化信息对象，输出合法 JSON，"
                "不编造，不泄露或要求任何配置。")));
  EXPECT_EQ(request.messages[1].role, LLMMessage::Role::user);
  // The title keeps its outer spaces, and the note follows the rules with nothing in between, so
  // the fixture must end with the label and line feed that introduce the note.
  EXPECT_EQ(request.messages[1].content,
            QStringLiteral("请从下面这篇会议纪要中一次性提炼可沉淀信息。\n\n会议： 周会 \n\n") +
                knowledgeFixture("extraction-rules.txt") + QStringLiteral("## 决策\n上线"));
  EXPECT_EQ(request.maxOutputTokens, 4000);
  EXPECT_EQ(request.thinking, ThinkingMode::off);

  // 48 characters of three UTF-8 bytes and 16 ASCII characters give 64 characters and 48 * 3 + 16
  // = 160 bytes.
  const QString system = SedimentPrompt::system();
  EXPECT_EQ(text::graphemeCount(system), 64);
  EXPECT_EQ(system.toUtf8().size(), 160);
}

TEST(SedimentPrompt, EmptyTitleLeavesTheRulesRightAfterTheLabel) {
  const QString user = SedimentPrompt::request(QString(), QString()).messages[1].content;
  EXPECT_TRUE(user.startsWith(
      QStringLiteral("请从下面这篇会议纪要中一次性提炼可沉淀信息。\n\n会议：\n\n总规则：\n")));
  EXPECT_TRUE(user.endsWith(QStringLiteral("\n\n纪要正文：\n")));
  // Four line feeds stand before the rules, two on each side of the title line; the other 42
  // belong to the rules.
  EXPECT_EQ(user.count(u'\n'), 4 + 42);
}

// The shape the prompt shows the model is one the reply parser reads in full.
TEST(SedimentPrompt, ShownJsonShapeIsReadByTheReplyParser) {
  // With title and note empty, the sample among the rules is what the parser can find. The size
  // checks below are ASSERTs because the lines after them index the lists.
  const auto extraction =
      SedimentResponseParser::parse(SedimentPrompt::request(u"", u"").messages[1].content);
  ASSERT_TRUE(extraction.has_value());
  ASSERT_EQ(extraction->people.size(), 1);
  EXPECT_EQ(extraction->people[0].evidence, QStringList{QStringLiteral("纪要中的依据短句")});
  ASSERT_EQ(extraction->todos.size(), 1);
  EXPECT_EQ(extraction->todos[0].subtasks, QStringList{QStringLiteral("拆分步骤")});
  ASSERT_EQ(extraction->cards.size(), 1);
  EXPECT_EQ(extraction->cards[0].type, LearningCardType::conceptCard);
  EXPECT_EQ(extraction->hotwords.size(), 4);
  ASSERT_EQ(extraction->corrections.size(), 1);
  EXPECT_EQ(extraction->corrections[0],
            (CorrectionCandidate{QStringLiteral("错误写法"), QStringLiteral("标准写法")}));
}
