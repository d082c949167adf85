/*
 * Renders the Markdown text of a meeting's file and of its transcript file. Both start with front
 * matter whose values are quoted or bare as YAML needs, then append body sections to one string.
 * Sections open with a line feed and close with one, which leaves a blank line between them
 * whichever switches are on. The two files link to each other through the same unique file name.
 */
#include "TovExport/ExportMeetingFiles.h"

#include "TovExport/ExportMarkdown.h"
#include "TovExport/ExportPlanner.h"

namespace tov::ExportPlanner {

namespace {

// The suffix has to equal the one files() puts in the transcript's path and makeContext() reserves
// as a companion; otherwise the link points at no file.
QString transcriptLink(QStringView fileName) {
  return wikiLink(fileName.toString() + QStringLiteral("-转写"));
}

QString outlineSection(const QList<ExportOutlineNode>& outline) {
  QString section = QStringLiteral("\n## 大纲\n\n");
  for (const ExportOutlineNode& node : outline) {
    section += QStringLiteral("- ");
    // An anchor of 65,000 ms gives "- 01:05 " before the title; without an anchor the title
    // follows the dash directly.
    if (node.anchorMs)
      section += clockText(*node.anchorMs) + QLatin1Char(' ');
    section += singleLine(node.title) + QLatin1Char('\n');
    for (const QString& point : node.points)
      section += QStringLiteral("  - ") + singleLine(point) + QLatin1Char('\n');
  }
  return section;
}

} // namespace

QString renderMeeting(const ExportMeeting& meeting, QStringView fileName, const Context& context) {
  const ExportContent& content = context.bundle.content;
  // Wiki links are quoted because a bare "[[" would open a nested YAML list, and times because a
  // YAML 1.1 reader can take 10:30 as the base-60 number 630. A switched-off transcript or notes
  // section leaves its key in place with an empty quoted value.
  QString text = frontMatter({
      {QStringLiteral("type"), QStringLiteral("tovaline-meeting")},
      {QStringLiteral("标题"), quoted(meeting.title)},
      {QStringLiteral("日期"), context.dateFmt.format(meeting.startedAt)},
      {QStringLiteral("开始时间"), quoted(context.timeFmt.format(meeting.startedAt))},
      {QStringLiteral("时长"), quoted(formatDuration(meeting.length()))},
      {QStringLiteral("项目"), quoted(context.bundle.projectName)},
      {QStringLiteral("参会人员"), inlineList(wikiLinks(meeting.personIDs, context.personNames))},
      {QStringLiteral("转写"), quoted(content.transcript ? transcriptLink(fileName) : QString())},
      {QStringLiteral("纪要版本"),
       quoted(content.notes ? meeting.noteLabel.value_or(QString()) : QString())},
      {QStringLiteral("tags"), QStringLiteral("[tovaline/meeting]")},
  });

  text += QStringLiteral("\n# ") + singleLine(meeting.title) + QLatin1Char('\n');
  if (content.notes) {
    text += QStringLiteral("\n## 纪要\n\n");
    // Missing notes get a placeholder under the heading, while an empty outline drops its whole
    // section. The demoted text comes without an added line feed, so one is appended after either
    // branch.
    text += meeting.noteBody ? demoteHeadings(*meeting.noteBody, meeting.title)
                             : QStringLiteral("（尚未生成纪要）");
    text += QLatin1Char('\n');
  }
  if (content.outline && !meeting.outline.isEmpty())
    text += outlineSection(meeting.outline);
  if (content.transcript)
    text += QStringLiteral("\n## 转写\n\n") + transcriptLink(fileName) + QLatin1Char('\n');
  return text;
}

QString renderTranscript(const ExportMeeting& meeting, QStringView fileName,
                         const Context& context) {
  QString text = frontMatter({
      {QStringLiteral("type"), QStringLiteral("tovaline-transcript")},
      {QStringLiteral("会议"), quoted(wikiLink(fileName))},
      {QStringLiteral("日期"), context.dateFmt.format(meeting.startedAt)},
      {QStringLiteral("tags"), QStringLiteral("[tovaline/transcript]")},
  });
  text += QStringLiteral("\n# ") + singleLine(meeting.title) + QStringLiteral(" · 转写\n\n");
  const QList<ExportSegment> segments = orderedSegments(meeting.segments);
  // An estimate of 64 characters per line that saves reallocations; longer lines still fit, as the
  // string grows.
  text.reserve(text.size() + segments.size() * 64);
  for (const ExportSegment& segment : segments) {
    text.append(QStringLiteral("**")).append(clockText(segment.startMs)).append(QStringLiteral("** "));
    // Without a speaker the colon goes too, so the text follows the time directly.
    if (segment.speaker)
      text.append(singleLine(*segment.speaker)).append(QStringLiteral("："));
    text.append(singleLine(segment.text)).append(QLatin1Char('\n'));
  }
  return text;
}

} // namespace tov::ExportPlanner
