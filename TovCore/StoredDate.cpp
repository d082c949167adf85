#include "TovCore/StoredDate.h"


namespace tov {

namespace {
constexpr auto storedFormat = QLatin1StringView("yyyy-MM-dd HH:mm:ss.zzz");
}

QString storedDateText(const QDateTime& instant) {
  return instant.toUTC().toString(storedFormat);
}

std::optional<QDateTime> dateFromStoredText(QStringView text) {
  if (text.size() != 23)
    return std::nullopt;
  // Date and time are read apart: read as one local time, a wall-clock time that a
  // daylight-saving change skips would be shifted.
  if (text[10] != QLatin1Char(' '))
    return std::nullopt;
  const QDate date = QDate::fromString(text.first(10).toString(), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(text.sliced(11).toString(), QStringLiteral("HH:mm:ss.zzz"));
  if (!date.isValid() || !time.isValid())
    return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

} // namespace tov
