#include "TovExport/ExportLibraryFiles.h"

#include "TovCore/Support/Text.h"
#include "TovExport/ExportMarkdown.h"
#include "TovExport/ExportPlanner.h"

namespace tov::ExportPlanner {

namespace {

// The leading line feed leaves an empty line after the front matter; singleLine keeps a title with
// line breaks inside the heading.
QString heading(QStringView title) {
  return QStringLiteral("\n# ") + singleLine(title) + QStringLiteral("\n\n");
}

// Empty without a source meeting or a known start; renderTodo then omits the date from the item
// line but keeps an empty front matter value.
QString recordingDate(const ExportTodo& todo, const Context& context) {
  if (!todo.sourceMeetingID)
    return {};
  const auto start = context.meetingStarts.constFind(*todo.sourceMeetingID);
  return start == context.meetingStarts.cend() ? QString() : context.dateFmt.format(*start);
}

QString orUnspecified(const QString& text) {
  return text.isEmpty() ? QStringLiteral("未指定") : text;
}

QString checkbox(bool done) {
  return done ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
}

// Lines of a summary: every line break (CR LF as one) ends a line; empty lines are kept.
QStringList summaryLines(const QString& summary) {
  // CR LF has to stand before the character class: otherwise the pair would split twice and give
  // an extra empty line.
  static const QRegularExpression breaks =
      text::regex(QStringLiteral("\\r\\n|[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"));
  return summary.split(breaks);
}

} // namespace

// An id missing from meetingNames falls through to the title as plain text, so no link is written
// without a known file name.
QString noteLink(const std::optional<QString>& sourceMeetingID,
                 const std::optional<QString>& sourceTitle, const Context& context) {
  if (sourceMeetingID) {
    const auto name = context.meetingNames.constFind(*sourceMeetingID);
    if (name != context.meetingNames.cend())
      return wikiLink(*name);
  }
  return sourceTitle ? singleLine(*sourceTitle) : QString();
}

// The link alone decides: a source time without a meeting or title gives no section. With
// "[[Plan]]" and "12:30" the item reads "- [[Plan]] · 12:30".
std::optional<QString> sourceSection(const std::optional<QString>& sourceMeetingID,
                                     const std::optional<QString>& sourceTitle,
                                     QStringView sourceTime, const Context& context) {
  const QString link = noteLink(sourceMeetingID, sourceTitle, context);
  if (link.isEmpty())
    return std::nullopt;
  QString section = QStringLiteral("## 来源\n\n- ") + link;
  if (!sourceTime.isEmpty())
    section.append(QStringLiteral(" · ")).append(sourceTime);
  section += QLatin1Char('\n');
  return section;
}

std::optional<QString> normalizedTag(QStringView tag) {
  // A note vault refuses a tag that holds a direction control: they go, as from file names.
  const QString visible = text::withoutExplicitDirectionControls(tag.toString());
  // Collapsing first turns each run of white space into one hyphen: "##Deep  Work" becomes
  // "##Deep-Work" here and "Deep-Work" once the signs are gone. A tag made only of signs ends up
  // absent.
  QString normalized = singleLine(visible).replace(QLatin1Char(' '), QLatin1Char('-'));
  qsizetype signs = 0;
  while (signs < normalized.size() && normalized[signs] == QLatin1Char('#'))
    ++signs;
  normalized.remove(0, signs);
  if (normalized.isEmpty())
    return std::nullopt;
  return normalized;
}

QString renderPerson(const ExportPerson& person, const Context& context) {
  // Ids without a known name are dropped here, once for both the front matter list and the body
  // list.
  const QStringList meetingLinks = wikiLinks(person.meetingIDs, context.meetingNames);
  QString text = frontMatter({
      {QStringLiteral("type"), QStringLiteral("tovaline-person")},
      {QStringLiteral("姓名"), quoted(person.name)},
      {QStringLiteral("别名"), inlineList(person.aliases)},
      {QStringLiteral("角色"), quoted(person.role)},
      {QStringLiteral("单位"), quoted(person.organization)},
      {QStringLiteral("备注"), quoted(person.note)},
      {QStringLiteral("出现会议"), inlineList(meetingLinks)},
      {QStringLiteral("tags"), QStringLiteral("[tovaline/person]")},
  });
  text += heading(person.name);
  if (!person.aliases.isEmpty()) {
    QStringList aliases;
    for (const QString& alias : person.aliases)
      aliases.append(singleLine(alias));
    text += QStringLiteral("别名：") + aliases.join(QStringLiteral("、")) + QLatin1Char('\n');
  }
  if (!person.role.isEmpty())
    text += QStringLiteral("角色：") + singleLine(person.role) + QLatin1Char('\n');
  if (!person.organization.isEmpty())
    text += QStringLiteral("单位：") + singleLine(person.organization) + QLatin1Char('\n');
  if (!person.note.isEmpty())
    text += QStringLiteral("\n## 备注\n\n") + person.note + QLatin1Char('\n');
  text += QStringLiteral("\n## 出现过的会议\n\n");
  for (const QString& link : meetingLinks)
    text += QStringLiteral("- ") + link + QLatin1Char('\n');
  return text;
}

QString renderTodo(const ExportTodo& todo, const Context& context) {
  const QString date = recordingDate(todo, context);
  const QString owner = orUnspecified(todo.owner);
  const QString due = orUnspecified(todo.due);
  // The source link is quoted because YAML would read a bare "[[...]]" as a nested list.
  QString text = frontMatter({
      {QStringLiteral("type"), QStringLiteral("tovaline-todo-card")},
      {QStringLiteral("事项"), quoted(todo.task)},
      {QStringLiteral("责任人"), quoted(owner)},
      {QStringLiteral("截止"), quoted(due)},
      {QStringLiteral("状态"), quoted(todo.isDone ? QStringLiteral("已完成") : QStringLiteral("待办"))},
      {QStringLiteral("录音日期"), quoted(date)},
      {QStringLiteral("来源笔记"), quoted(noteLink(todo.sourceMeetingID, todo.sourceTitle, context))},
      {QStringLiteral("来源时间"), quoted(todo.sourceTime)},
      {QStringLiteral("子任务数"), QString::number(todo.subtasks.size())},
      {QStringLiteral("tags"), QStringLiteral("[tovaline/todo-card]")},
  });
  text += heading(todo.task);

  QStringList items;
  if (!date.isEmpty())
    items.append(QStringLiteral("日期：") + date);
  items.append(QStringLiteral("责任人：") + singleLine(owner));
  if (!todo.sourceTime.isEmpty())
    items.append(QStringLiteral("时间：") + singleLine(todo.sourceTime));
  items.append(QStringLiteral("事项：") + singleLine(todo.task));
  items.append(QStringLiteral("截止：") + singleLine(due));
  text += QStringLiteral("- ") + checkbox(todo.isDone) + items.join(QLatin1Char(' ')) +
          QLatin1Char('\n');
  for (const ExportSubtask& subtask : todo.subtasks)
    text += QStringLiteral("  - ") + checkbox(subtask.done) + singleLine(subtask.text) +
            QLatin1Char('\n');

  if (!todo.note.isEmpty())
    text += QStringLiteral("\n## 依据\n\n") + todo.note + QLatin1Char('\n');
  // The text ends in a single line feed here, so one more is needed for the empty line before the
  // section's heading.
  if (const auto section =
          sourceSection(todo.sourceMeetingID, todo.sourceTitle, todo.sourceTime, context))
    text += QLatin1Char('\n') + *section;
  return text;
}

QString renderCard(const ExportCard& card, const Context& context) {
  // The fixed tags are plain YAML words; card tags are quoted because a comma or bracket would
  // otherwise break the list. Tags that normalize to nothing are skipped, duplicates stay.
  QStringList tags{QStringLiteral("tovaline/learning-card"), QStringLiteral("tovaline/concept")};
  for (const QString& tag : card.tags)
    if (const auto normalized = normalizedTag(tag))
      tags.append(quoted(*normalized));
  QString text = frontMatter({
      {QStringLiteral("type"), QStringLiteral("tovaline-learning-card")},
      {QStringLiteral("卡片类型"), quoted(card.type)},
      {QStringLiteral("标题"), quoted(card.title)},
      {QStringLiteral("摘要"), quoted(card.summary)},
      {QStringLiteral("观点持有人"), quoted(card.holder)},
      {QStringLiteral("来源笔记"), quoted(noteLink(card.sourceMeetingID, card.sourceTitle, context))},
      {QStringLiteral("来源时间"), quoted(card.sourceTime)},
      {QStringLiteral("tags"), QLatin1Char('[') + tags.join(QStringLiteral(", ")) + QLatin1Char(']')},
  });
  text += heading(card.title);
  if (!card.holder.isEmpty())
    text += QStringLiteral("> [!quote] 观点 · ") + singleLine(card.holder) + QStringLiteral("\n\n");
  text += QStringLiteral("> [!summary] 摘要\n");
  // Each line, even an empty one, needs its own "> " to stay inside the callout. An empty summary
  // still gives one such line.
  for (const QString& line : summaryLines(card.summary))
    text += QStringLiteral("> ") + line + QLatin1Char('\n');
  text += QLatin1Char('\n');
  if (!card.reusableLine.isEmpty())
    text += QStringLiteral("## 可复用句\n\n") + card.reusableLine + QStringLiteral("\n\n");
  // The text already ends in an empty line, with or without a reusable line, so the section
  // follows directly. Without a section the surplus line feed is chopped.
  if (const auto section =
          sourceSection(card.sourceMeetingID, card.sourceTitle, card.sourceTime, context))
    text += *section;
  else
    text.chop(1);
  return text;
}

} // namespace tov::ExportPlanner
