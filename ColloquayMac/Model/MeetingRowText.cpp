/*
 * Builds the display texts of a meeting from its record, the longer ones out of the shorter: the
 * caption joins the time summary and the status label, and the time summary joins the start and,
 * once there is an end, the length. Nothing is kept between calls.
 */
#include "ColloquayMac/Model/MeetingRowText.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Localized.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tov::MeetingRowText {

QString formatDuration(std::chrono::duration<double> length) {
  // Rounded here, in seconds: the transcript clock it then prints with truncates.
  constexpr double longest = 1e12;  // seconds; far beyond any file, still exact in an int64
  const double seconds = length.count();
  // Stops NaN, infinities, zero and negative lengths here, before llround, which has no defined
  // result for values it cannot represent.
  if (!std::isfinite(seconds) || !(seconds > 0))
    return clockText(0);
  const auto whole = std::llround(std::min(seconds, longest));
  // 59.5 s rounds to 60 and is passed on as 60000 ms. The value is whole seconds by now, so the
  // truncation in clockText drops nothing.
  return clockText(static_cast<std::int64_t>(whole) * 1000);
}

QString statusLabel(MeetingStatus status) {
  switch (status) {
  case MeetingStatus::recording:
    return localized("录音中");
  case MeetingStatus::finishing:
    return localized("转写收尾中");
  case MeetingStatus::completed:
    return localized("已完成");
  case MeetingStatus::interrupted:
    return localized("已中断");
  }
  Q_UNREACHABLE();
  return {};
}

QString shortDateTime(const QDateTime& instant, const QLocale& locale) {
  const QDateTime local = instant.toLocalTime();
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  // The seconds field with the separator before it.
  static const QRegularExpression seconds(QStringLiteral("[^\\w']*s+"));
  // "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP" keeps its " AP". The quote is left out of the
  // separator so that the end of a quoted literal before the seconds survives.
  timeFormat.remove(seconds);
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), timeFormat);
}

QString timeSummary(const MeetingRecord& meeting) {
  QString text = shortDateTime(meeting.startedAt, QLocale());
  if (meeting.endedAt)
    text += QStringLiteral(" · ") +
            formatDuration(std::chrono::milliseconds(meeting.startedAt.msecsTo(*meeting.endedAt)));
  return text;
}

QString caption(const MeetingRecord& meeting) {
  return timeSummary(meeting) + QStringLiteral(" · ") + statusLabel(meeting.status);
}

} // namespace tov::MeetingRowText
