#pragma once

#include <QString>
#include <QTimeZone>

namespace tov {

struct ExportContent;
struct ExportMeeting;

// One meeting as a single self-contained Markdown text for sharing: no front matter, no
// wiki links. Pure functions; they cannot fail.
namespace MeetingShareText {

// The section headings, chosen by the caller.
struct Labels {
  QString notes;
  QString outline;
  QString transcript;
};

// Title, start and duration, then notes, outline and transcript as the switches ask; a
// section whose data is missing is left out with its heading. The audio switch is ignored.
[[nodiscard]] QString text(const ExportMeeting& meeting, const ExportContent& content,
                           const Labels& labels, const QTimeZone& timeZone);

// The start date and the title as one safe name, without extension or numbering.
[[nodiscard]] QString fileName(const ExportMeeting& meeting, const QTimeZone& timeZone);

} // namespace MeetingShareText
} // namespace tov
