#include "ColloquayMac/Model/MeetingRowText.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Localized.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QLocale>

#include <cmath>

namespace tov::MeetingRowText {

QString formatDuration(std::chrono::milliseconds length) {
  const auto seconds = std::llround(static_cast<double>(length.count()) / 1000.0);
  return clockText(static_cast<std::int64_t>(seconds) * 1000);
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

QString timeSummary(const MeetingRecord& meeting) {
  const QLocale locale;
  const QDateTime start = meeting.startedAt.toLocalTime();
  QString text = locale.toString(start.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 locale.toString(start.time(), QLocale::ShortFormat);
  if (meeting.endedAt)
    text += QStringLiteral(" · ") +
            formatDuration(std::chrono::milliseconds(meeting.startedAt.msecsTo(*meeting.endedAt)));
  return text;
}

QString caption(const MeetingRecord& meeting) {
  return timeSummary(meeting) + QStringLiteral(" · ") + statusLabel(meeting.status);
}

} // namespace tov::MeetingRowText
