#include "ExportSamples.h"
#include "TovCore/Support/Json.h"
#include "TovExport/ExportLibraryFiles.h"
#include "TovExport/ExportMarkdown.h"
#include "TovExport/ExportMeetingFiles.h"
#include "TovExport/ExportPlanner.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;
using tov::json::Json;
using tov::test::at;

namespace {

// Texts that a careless front matter would turn into other YAML values, comments, lists,
// several lines or no YAML at all.
QStringList awkwardTexts() {
  // The null string at the end covers fields left empty. The test pairs each text with the one
  // after it, so a new entry is tried in both roles without further changes.
  return {
      QStringLiteral("他说 \"好\": 行 #1"),
      QStringLiteral("- 列表开头"),
      QStringLiteral("第一行\n第二行"),
      QStringLiteral("C:\\path\\to\ttab"),
      QStringLiteral("[[不是链接]] {a: b} &x *y !z %w @v |> "),
      QStringLiteral("'单引号' `反引号`"),
      QStringLiteral("yes"),
      QStringLiteral("~"),
      QStringLiteral("  前后空格  "),
      QStringLiteral("a\u2028b\u0085c\u0080d\u2029"),
      QStringLiteral("\r\n结束\u0001\u007F"),
      QStringLiteral("---"),
      QStringLiteral("0123"),
      QStringLiteral("👨‍👩‍👧‍👦 #tag"),
      QString(),
  };
}

// What a quoted value reads back as: the one documented change, line feeds to spaces.
std::string readBack(const QString& text) {
  // The copy is needed because replace() edits the string in place. Only line feeds change:
  // "\r\n结束" is expected back as a carriage return, a space and 结束.
  return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
}

Json readBackList(const QStringList& texts) {
  Json list = Json::array();
  for (const QString& text : texts)
    list.push_back(readBack(text));
  return list;
}

// Every text's front matter as the YAML reader parses it, or {"error": …}.
Json parsedFrontMatter(const QStringList& texts) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  // These checks are EXPECT and not ASSERT because GoogleTest's ASSERT macros return without a
  // value, which a function returning Json cannot do. A failure is recorded and the function
  // carries on.
  EXPECT_FALSE(python.isEmpty()) << "python3 is missing (scripts/install-deps)";
  Json input = Json::array();
  for (const QString& text : texts)
    input.push_back(text.toStdString());
  QProcess reader;
  reader.start(python, {QStringLiteral(COLLOQUAY_FRONT_MATTER_READER)});
  EXPECT_TRUE(reader.waitForStarted());
  reader.write(QByteArray::fromStdString(input.dump()));
  // Closing the channel gives the child the end of its input; a script that reads to the end would
  // otherwise wait until the timeout below.
  reader.closeWriteChannel();
  EXPECT_TRUE(reader.waitForFinished(60'000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  return json::parse(reader.readAllStandardOutput().toStdString());
}

// Two parallel lists: expected[i] is the front matter of texts[i]. Append to both together, or
// every later pair is compared wrongly.
struct Rendered {
  QStringList texts;
  QList<Json> expected;
};

} // namespace

// Every front matter the renderers write parses with a real YAML reader and gives back
// each value, whatever characters the user's texts hold.
TEST(ExportFrontMatterYaml, RoundTripsEveryValueThroughAYamlReader) {
  Rendered rendered;
  const QStringList texts = awkwardTexts();
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QString& text = texts[i];
    // The next text, wrapping round at the end, fills the fields that do not take `text`. With 15
    // texts, number 14 (the null string) is paired with number 0, so each text serves once as
    // `text` and once as `other`.
    const QString& other = texts[(i + 1) % texts.size()];
    const QDateTime day = at(2024, 4, 30, 16, 30);  // 2024-05-01 00:30 in UTC+8

    ExportBundle bundle;
    bundle.projectName = other;
    bundle.content = ExportContent::standard();
    ExportMeeting meeting = test::sampleMeeting(QStringLiteral("M"), text, day);
    // 3725 s is 1 h + 2 min + 5 s, expected below as 01:02:05.
    meeting.endedAt = day.addSecs(3725);
    meeting.noteLabel = other;
    meeting.personIDs = {QStringLiteral("P")};
    ExportPerson person = test::samplePerson(QStringLiteral("P"), text, day);
    person.aliases = {other, text};
    person.role = other;
    person.organization = text;
    person.note = other;
    person.meetingIDs = {QStringLiteral("M")};
    ExportTodo todo = test::sampleTodo(QStringLiteral("T"), text, day);
    todo.owner = other;
    todo.due = text;
    todo.subtasks = {{text, true}};
    todo.sourceMeetingID = QStringLiteral("M");
    todo.sourceTime = other;
    ExportCard card = test::sampleCard(QStringLiteral("C"), text, day);
    card.type = other;
    // A line feed is put between the two texts even if neither holds one: "yes" and "~" make
    // "yes\n~", which must read back as "yes ~".
    card.summary = text + QStringLiteral("\n") + other;
    card.holder = other;
    card.tags = {text, other, QStringLiteral("#产品 思维")};
    // The card gets a source title but no source meeting ID, so its source is expected below as
    // plain text on one line and not as a [[…]] link.
    card.sourceTitle = text;
    card.sourceTime = text;
    bundle.meetings = {meeting};
    bundle.people = {person};
    bundle.todos = {todo};
    bundle.cards = {card};

    // The context is made only once the bundle holds all its records, since the file names used in
    // the links are looked up in it by ID.
    const ExportPlanner::Context context = ExportPlanner::makeContext(bundle, test::utcPlus8());
    const QString meetingName = context.meetingNames.value(QStringLiteral("M"));
    const std::string meetingLink = "[[" + meetingName.toStdString() + "]]";

    rendered.texts.append(ExportPlanner::renderMeeting(meeting, meetingName, context));
    rendered.expected.append(Json{
        {"type", "tovaline-meeting"},
        {"标题", readBack(text)},
        {"日期", "2024-05-01"},
        {"开始时间", "00:30"},
        {"时长", "01:02:05"},
        {"项目", readBack(other)},
        {"参会人员", {"[[" + context.personNames.value(QStringLiteral("P")).toStdString() + "]]"}},
        {"转写", "[[" + meetingName.toStdString() + "-转写]]"},
        {"纪要版本", readBack(other)},
        {"tags", {"tovaline/meeting"}},
    });

    rendered.texts.append(ExportPlanner::renderTranscript(meeting, meetingName, context));
    rendered.expected.append(Json{{"type", "tovaline-transcript"},
                                  {"会议", meetingLink},
                                  {"日期", "2024-05-01"},
                                  {"tags", {"tovaline/transcript"}}});

    rendered.texts.append(ExportPlanner::renderPerson(person, context));
    rendered.expected.append(Json{{"type", "tovaline-person"},
                                  {"姓名", readBack(text)},
                                  {"别名", readBackList(person.aliases)},
                                  {"角色", readBack(other)},
                                  {"单位", readBack(text)},
                                  {"备注", readBack(other)},
                                  {"出现会议", {meetingLink}},
                                  {"tags", {"tovaline/person"}}});

    rendered.texts.append(ExportPlanner::renderTodo(todo, context));
    // Owner and due date fall back to 未指定 when empty, which happens in the two passes where the
    // null string is `other` or `text`. The subtask count is expected as the string "1" although
    // the renderer writes it without quotes, so the reader has to hand plain scalars back as text.
    rendered.expected.append(Json{{"type", "tovaline-todo-card"},
                                  {"事项", readBack(text)},
                                  {"责任人", other.isEmpty() ? "未指定" : readBack(other)},
                                  {"截止", text.isEmpty() ? "未指定" : readBack(text)},
                                  {"状态", "待办"},
                                  {"录音日期", "2024-05-01"},
                                  {"来源笔记", meetingLink},
                                  {"来源时间", readBack(other)},
                                  {"子任务数", "1"},
                                  {"tags", {"tovaline/todo-card"}}});

    // Two fixed tags come first, then the card's own in their order. A tag that normalizes to
    // nothing is left out, so the length of this list varies with the text.
    Json cardTags = {"tovaline/learning-card", "tovaline/concept"};
    for (const QString& tag : card.tags)
      if (const auto normalized = ExportPlanner::normalizedTag(tag))
        cardTags.push_back(normalized->toStdString());
    rendered.texts.append(ExportPlanner::renderCard(card, context));
    rendered.expected.append(Json{{"type", "tovaline-learning-card"},
                                  {"卡片类型", readBack(other)},
                                  {"标题", readBack(text)},
                                  {"摘要", readBack(card.summary)},
                                  {"观点持有人", readBack(other)},
                                  {"来源笔记", ExportPlanner::singleLine(text).toStdString()},
                                  {"来源时间", readBack(text)},
                                  {"tags", cardTags}});
  }

  const Json parsed = parsedFrontMatter(rendered.texts);
  // These two stop the test on failure, because the loop below indexes `parsed` by the position of
  // the rendered text and would run past the end of a shorter reply.
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), static_cast<size_t>(rendered.texts.size()));
  for (qsizetype i = 0; i < rendered.texts.size(); ++i) {
    // Puts the whole rendered document into the failure message, as the index alone would not tell
    // which text broke it.
    SCOPED_TRACE(rendered.texts[i].toStdString());
    EXPECT_EQ(parsed[static_cast<size_t>(i)], rendered.expected[i]);
  }
}
