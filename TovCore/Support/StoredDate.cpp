#include "TovCore/Support/StoredDate.h"

#include <iterator>

namespace tov {

namespace {
constexpr auto storedFormat = QLatin1StringView("yyyy-MM-dd HH:mm:ss.zzz");
}

QString storedDateText(const QDateTime& instant) {
  const QDateTime utc = instant.toUTC();
  const QDate date = utc.date();
  const QTime time = utc.time();
  if (!date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
    return utc.toString(storedFormat);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(),
                           date.day(), time.hour(), time.minute(), time.second(), time.msec());
}

std::optional<QDateTime> dateFromStoredText(QStringView text) {
  // Read by hand: Qt's format parsers cost microseconds per call, and a store read may
  // decode tens of thousands of instants. Date and time are built apart: read as one local
  // time, a wall-clock time that a daylight-saving change skips would be shifted.
  static constexpr char16_t form[] = u"0000-00-00 00:00:00.000";
  if (text.size() != std::size(form) - 1)
    return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const bool matches = form[i] == u'0' ? unit >= u'0' && unit <= u'9' : unit == form[i];
    if (!matches)
      return std::nullopt;
  }
  const auto number = [&](qsizetype from, qsizetype digits) {
    int value = 0;
    for (qsizetype i = from; i < from + digits; ++i)
      value = value * 10 + (text[i].unicode() - u'0');
    return value;
  };
  const QDate date(number(0, 4), number(5, 2), number(8, 2));
  const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
  if (!date.isValid() || !time.isValid())
    return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

} // namespace tov
