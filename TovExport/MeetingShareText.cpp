/*
 * Builds one Markdown text of a meeting for sharing, and a file name for it. Title, date and
 * length always come first; notes, outline and transcript follow when switched on and present.
 * Each part is built without a closing line feed, so the final join alone decides the spacing.
 * Unlike the exported files it has no front matter and no links, and its headings come from the
 * caller's labels.
 */
#include "TovExport/MeetingShareText.h"

#include "TovCore/Support/Text.h"
#include "TovExport/ExportContent.h"
#include "TovExport/ExportDateFormatter.h"
#include "TovExport/ExportMarkdown.h"
#include "TovExport/ExportMeeting.h"
#include "TovExport/ExportNaming.h"

namespace tov::MeetingShareText {

namespace {

using namespace ExportPlanner;

QString sectionHeading(const QString& label) {
  return QStringLiteral("## ") + label + QStringLiteral("\n\n");
}

} // namespace

QString text(const ExportMeeting& meeting, const ExportContent& content, const Labels& labels,
             const QTimeZone& timeZone) {
  const ExportDateFormatter started(QStringLiteral("yyyy-MM-dd HH:mm"), timeZone);

  QStringList parts;
  // A meeting of 3,900 seconds shows "01:05:00" after the dot.
  parts.append(QStringLiteral("# ") + singleLine(meeting.title) + QStringLiteral("\n\n") +
               started.format(meeting.startedAt) + QStringLiteral(" · ") +
               formatDuration(meeting.length()));

  // Missing notes drop the section, heading included, where the meeting file shows a placeholder.
  // Trimming keeps blank lines at the ends of the notes from adding to the gap made by the join.
  if (content.notes && meeting.noteBody)
    parts.append(sectionHeading(labels.notes) +
                 text::trimmed(demoteHeadings(*meeting.noteBody, meeting.title)));

  if (content.outline && !meeting.outline.isEmpty()) {
    QStringList lines;
    for (const ExportOutlineNode& node : meeting.outline) {
      QString line = QStringLiteral("- ");
      if (node.anchorMs)
        line += clockText(*node.anchorMs) + QLatin1Char(' ');
      lines.append(line + singleLine(node.title));
      for (const QString& point : node.points)
        lines.append(QStringLiteral("  - ") + singleLine(point));
    }
    parts.append(sectionHeading(labels.outline) + lines.join(QLatin1Char('\n')));
  }

  if (content.transcript && !meeting.segments.isEmpty()) {
    QStringList lines;
    // Sorted by start here, because the meeting's list is in store order.
    for (const ExportSegment& segment : orderedSegments(meeting.segments)) {
      QString line = QStringLiteral("**") + clockText(segment.startMs) + QStringLiteral("** ");
      if (segment.speaker)
        line += singleLine(*segment.speaker) + QStringLiteral("：");
      lines.append(line + singleLine(segment.text));
    }
    parts.append(sectionHeading(labels.transcript) + lines.join(QLatin1Char('\n')));
  }

  // Puts one blank line between parts and a single line feed at the end, even when the title part
  // stands alone.
  return parts.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// Uses the same date and title pattern as the exported meeting files, but adds no number for
// duplicates and no extension. With an empty title the date alone remains, since sanitize() trims
// the space.
QString fileName(const ExportMeeting& meeting, const QTimeZone& timeZone) {
  const ExportDateFormatter day(QStringLiteral("yyyy-MM-dd"), timeZone);
  return ExportNaming::sanitize(day.format(meeting.startedAt) + QLatin1Char(' ') + meeting.title);
}

} // namespace tov::MeetingShareText
