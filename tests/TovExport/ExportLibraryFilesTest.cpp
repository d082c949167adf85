#include "ExportSamples.h"
#include "TovExport/ExportLibraryFiles.h"
#include "TovExport/ExportPlanner.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using tov::test::at;

namespace {

// A project with one exported meeting ("M1", 1 May 2024 in UTC+8) and one meeting known
// only to the naming context ("M2").
ExportPlanner::Context libraryContext() {
  ExportBundle bundle;
  bundle.projectName = QStringLiteral("产品");
  // 23:30 UTC on 30 April is 07:30 on 1 May in UTC+8, hence the name "2024-05-01 周会" in the
  // expected texts.
  bundle.meetings = {
      test::sampleMeeting(QStringLiteral("M1"), QStringLiteral("周会"), at(2024, 4, 30, 23, 30))};
  // The naming context lists M2 alone, yet the tests expect links to M1 as well: names come from
  // the exported meetings and the naming entries together. The tests use "M-gone" for an ID found
  // in neither.
  ExportNamingContext naming;
  naming.meetings = {{QStringLiteral("M2"), QStringLiteral("复盘"), at(2024, 3, 1, 0, 0),
                      at(2024, 3, 1, 0, 0)}};
  bundle.naming = naming;
  bundle.content = ExportContent::standard();
  return ExportPlanner::makeContext(bundle, test::utcPlus8());
}

} // namespace

// The second alias shows the two whitespace rules. In the front matter " Zhang\t\nSan" keeps its
// leading space, has its tab escaped and its line feed turned into a space; in the body it is
// trimmed and the run collapses to "Zhang San". The note likewise takes one line above and keeps
// its two lines below. M-gone has no name, so it is skipped in both meeting lists without leaving
// a gap.
TEST(ExportLibraryFiles, RendersAPersonWithEveryField) {
  ExportPerson person = test::samplePerson(QStringLiteral("P1"), QStringLiteral("张三"),
                                           at(2024, 1, 1, 0, 0));
  person.aliases = {QStringLiteral("老张"), QStringLiteral(" Zhang\t\nSan")};
  person.role = QStringLiteral("产品经理");
  person.organization = QStringLiteral("甲方");
  person.note = QStringLiteral("第一行\n第二行");
  person.meetingIDs = {QStringLiteral("M1"), QStringLiteral("M-gone"), QStringLiteral("M2")};
  EXPECT_EQ(ExportPlanner::renderPerson(person, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-person\n"
                           "姓名: \"张三\"\n"
                           "别名: [\"老张\", \" Zhang\\t San\"]\n"
                           "角色: \"产品经理\"\n"
                           "单位: \"甲方\"\n"
                           "备注: \"第一行 第二行\"\n"
                           "出现会议: [\"[[2024-05-01 周会]]\", \"[[2024-03-01 复盘]]\"]\n"
                           "tags: [tovaline/person]\n"
                           "---\n"
                           "\n"
                           "# 张三\n"
                           "\n"
                           "别名：老张、Zhang San\n"
                           "角色：产品经理\n"
                           "单位：甲方\n"
                           "\n"
                           "## 备注\n"
                           "\n"
                           "第一行\n"
                           "第二行\n"
                           "\n"
                           "## 出现过的会议\n"
                           "\n"
                           "- [[2024-05-01 周会]]\n"
                           "- [[2024-03-01 复盘]]\n"));
}

// Shows which parts stay when there is nothing to put in them: the role line and the meetings
// heading remain, while the alias line, the organization line and the note section disappear. A
// role of two spaces is kept as it is in the front matter but comes out empty in the body. The
// only meeting is unknown, so the list is [] and the section has no entries.
TEST(ExportLibraryFiles, RendersABarePerson) {
  ExportPerson person = test::samplePerson(QStringLiteral("P1"), QStringLiteral("李四"),
                                           at(2024, 1, 1, 0, 0));
  person.role = QStringLiteral("  ");
  person.meetingIDs = {QStringLiteral("M-gone")};
  EXPECT_EQ(ExportPlanner::renderPerson(person, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-person\n"
                           "姓名: \"李四\"\n"
                           "别名: []\n"
                           "角色: \"  \"\n"
                           "单位: \"\"\n"
                           "备注: \"\"\n"
                           "出现会议: []\n"
                           "tags: [tovaline/person]\n"
                           "---\n"
                           "\n"
                           "# 李四\n"
                           "\n"
                           "角色：\n"
                           "\n"
                           "## 出现过的会议\n"
                           "\n"));
}

TEST(ExportLibraryFiles, RendersATodoFromAnExportedMeeting) {
  // The line feed in the title becomes a space in the front matter, the heading and the checklist
  // line, since each of them has to stay on one line. The note, in a section of its own, keeps its
  // line break.
  ExportTodo todo = test::sampleTodo(QStringLiteral("T1"), QStringLiteral("整理\n纪要"),
                                     at(2024, 5, 2, 0, 0));
  todo.owner = QStringLiteral("王五");
  todo.due = QStringLiteral("周五");
  todo.isDone = true;
  // The count in the front matter covers finished and open subtasks alike, so it is 2 here, and
  // each one keeps its own checkbox.
  todo.subtasks = {{QStringLiteral("初稿"), true}, {QStringLiteral("发出"), false}};
  todo.note = QStringLiteral("会上说\n要发");
  todo.sourceMeetingID = QStringLiteral("M1");
  todo.sourceTitle = QStringLiteral("周会");
  todo.sourceTime = QStringLiteral("12:30");
  EXPECT_EQ(ExportPlanner::renderTodo(todo, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-todo-card\n"
                           "事项: \"整理 纪要\"\n"
                           "责任人: \"王五\"\n"
                           "截止: \"周五\"\n"
                           "状态: \"已完成\"\n"
                           "录音日期: \"2024-05-01\"\n"
                           "来源笔记: \"[[2024-05-01 周会]]\"\n"
                           "来源时间: \"12:30\"\n"
                           "子任务数: 2\n"
                           "tags: [tovaline/todo-card]\n"
                           "---\n"
                           "\n"
                           "# 整理 纪要\n"
                           "\n"
                           "- [x] 日期：2024-05-01 责任人：王五 时间：12:30 事项：整理 纪要 截止：周五\n"
                           "  - [x] 初稿\n"
                           "  - [ ] 发出\n"
                           "\n"
                           "## 依据\n"
                           "\n"
                           "会上说\n"
                           "要发\n"
                           "\n"
                           "## 来源\n"
                           "\n"
                           "- [[2024-05-01 周会]] · 12:30\n"));
}

// Covers the two steps down from a linked source. With an unknown meeting ID the stored title
// stands in as plain text, flattened to one line, and the recording date is empty because there is
// no meeting to take it from. The checklist line then drops its date and time parts, but owner and
// due date stay and read 未指定.
TEST(ExportLibraryFiles, NamesOrOmitsTheSourceOfATodo) {
  ExportTodo todo =
      test::sampleTodo(QStringLiteral("T1"), QStringLiteral("跟进"), at(2024, 5, 2, 0, 0));
  todo.sourceMeetingID = QStringLiteral("M-gone");
  todo.sourceTitle = QStringLiteral("旧\n会议");
  EXPECT_EQ(ExportPlanner::renderTodo(todo, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-todo-card\n"
                           "事项: \"跟进\"\n"
                           "责任人: \"未指定\"\n"
                           "截止: \"未指定\"\n"
                           "状态: \"待办\"\n"
                           "录音日期: \"\"\n"
                           "来源笔记: \"旧 会议\"\n"
                           "来源时间: \"\"\n"
                           "子任务数: 0\n"
                           "tags: [tovaline/todo-card]\n"
                           "---\n"
                           "\n"
                           "# 跟进\n"
                           "\n"
                           "- [ ] 责任人：未指定 事项：跟进 截止：未指定\n"
                           "\n"
                           "## 来源\n"
                           "\n"
                           "- 旧 会议\n"));

  // With no meeting ID and a title of whitespace only, nothing is left to name. The source field
  // is empty and the document ends at the checklist line, with no source section.
  todo.sourceMeetingID.reset();
  todo.sourceTitle = QStringLiteral(" \n");
  const QString untitled = ExportPlanner::renderTodo(todo, libraryContext());
  EXPECT_TRUE(untitled.contains(QStringLiteral("来源笔记: \"\"\n")));
  EXPECT_TRUE(untitled.endsWith(QStringLiteral("截止：未指定\n"))) << untitled.toStdString();
}

TEST(ExportLibraryFiles, NormalizesCardTags) {
  struct Case {
    const char* name;
    QString tag;
    // No value means that the tag is dropped altogether, which differs from an empty tag.
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"spaces become hyphens", QStringLiteral("#产品 思维"), QStringLiteral("产品-思维")},
      {"signs only", QStringLiteral("###"), std::nullopt},
      {"spaces only", QStringLiteral("   "), std::nullopt},
      {"inner sign stays", QStringLiteral("## a#b"), QStringLiteral("-a#b")},
      {"line break collapsed", QStringLiteral("a\n\nb "), QStringLiteral("a-b")},
      {"override and pop dropped", QStringLiteral("\u202Etag\u202C"), QStringLiteral("tag")},
      {"every embedding and isolate dropped",
       QStringLiteral("\u202Aa\u202Bb\u202Dc\u2066d\u2067e\u2068f\u2069"), QStringLiteral("abcdef")},
      {"controls only", QStringLiteral("\u202E\u202C"), std::nullopt},
      {"sign behind a control", QStringLiteral("\u2066#产品\u2069"), QStringLiteral("产品")},
      {"space beside a control", QStringLiteral("a \u202E b"), QStringLiteral("a-b")},
      {"direction marks stay", QStringLiteral("\u200Fa\u200E"), QStringLiteral("\u200Fa\u200E")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExportPlanner::normalizedTag(c.tag), c.expected);
  }
}

TEST(ExportLibraryFiles, RendersALearningCardWithEveryPart) {
  ExportCard card = test::sampleCard(QStringLiteral("C1"), QStringLiteral("飞轮"),
                                     at(2024, 5, 2, 0, 0));
  card.summary = QStringLiteral("a\n\nb\r\nc\u2028d");
  card.holder = QStringLiteral("张三");
  card.reusableLine = QStringLiteral("先转起来");
  // The second tag holds nothing but signs, so only 产品-思维 follows the two fixed tags.
  card.tags = {QStringLiteral("#产品 思维"), QStringLiteral("###")};
  // M2 is known through the naming context alone, which is enough for a link.
  card.sourceMeetingID = QStringLiteral("M2");
  EXPECT_EQ(ExportPlanner::renderCard(card, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-learning-card\n"
                           "卡片类型: \"概念\"\n"
                           "标题: \"飞轮\"\n"
                           "摘要: \"a  b\\r c\\u2028d\"\n"
                           "观点持有人: \"张三\"\n"
                           "来源笔记: \"[[2024-03-01 复盘]]\"\n"
                           "来源时间: \"\"\n"
                           "tags: [tovaline/learning-card, tovaline/concept, \"产品-思维\"]\n"
                           "---\n"
                           "\n"
                           "# 飞轮\n"
                           "\n"
                           "> [!quote] 观点 · 张三\n"
                           "\n"
                           "> [!summary] 摘要\n"
                           "> a\n"
                           "> \n"
                           "> b\n"
                           "> c\n"
                           "> d\n"
                           "\n"
                           "## 可复用句\n"
                           "\n"
                           "先转起来\n"
                           "\n"
                           "## 来源\n"
                           "\n"
                           "- [[2024-03-01 复盘]]\n"));
}

// Without a holder there is no quote callout, and without a source no source section. The summary
// callout is written even when the summary is empty, as a heading and one bare "> " line.
TEST(ExportLibraryFiles, EndsABareCardAfterItsSummary) {
  const ExportCard card = test::sampleCard(QStringLiteral("C1"), QStringLiteral("飞轮"),
                                           at(2024, 5, 2, 0, 0));
  EXPECT_EQ(ExportPlanner::renderCard(card, libraryContext()),
            QStringLiteral("---\n"
                           "type: tovaline-learning-card\n"
                           "卡片类型: \"概念\"\n"
                           "标题: \"飞轮\"\n"
                           "摘要: \"\"\n"
                           "观点持有人: \"\"\n"
                           "来源笔记: \"\"\n"
                           "来源时间: \"\"\n"
                           "tags: [tovaline/learning-card, tovaline/concept]\n"
                           "---\n"
                           "\n"
                           "# 飞轮\n"
                           "\n"
                           "> [!summary] 摘要\n"
                           "> \n"));
  // Adds only the reusable line to the same card. Its section follows the summary after a blank
  // line, and with no source it closes the document.
  ExportCard reusable = card;
  reusable.reusableLine = QStringLiteral("一句");
  EXPECT_TRUE(ExportPlanner::renderCard(reusable, libraryContext())
                  .endsWith(QStringLiteral("> \n\n## 可复用句\n\n一句\n")));
}
