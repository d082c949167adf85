/*
 * Converts instants to and from one fixed 23-character UTC text. Writing formats the fields
 * directly and leaves years outside 1 to 9999 to Qt. Reading checks the shape first, then the
 * ranges, and only then computes milliseconds since 1970 with integer arithmetic. Both reading
 * overloads share one template, so UTF-16 and UTF-8 input follow the same rules.
 */
#include "TovCore/Support/StoredDate.h"

#include <iterator>
#include <type_traits>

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

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr qint64 daysFromCivil(int year, int month, int day) {
  // Years are counted from March, so that a leap day comes last. 1970-01-01 becomes year 1969 with
  // month index 10: era 4, year 369 of the era, day 306 of the year, which sums to 719468 and so
  // gives 0.
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return qint64(era) * 146097 + dayOfEra - 719468;
}

constexpr int daysInMonth(int year, int month) {
  constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool isLeap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && isLeap ? 29 : lengths[month - 1];
}

// Read by hand, straight to milliseconds: Qt's format parsers cost microseconds per call,
// and a store read may decode tens of thousands of instants. `Unit` is a UTF-16 or a
// UTF-8 code unit; any byte of a multi-byte sequence fails the form.
template <class Unit>
std::optional<QDateTime> parseStored(const Unit* text, qsizetype size) {
  static constexpr char form[] = "0000-00-00 00:00:00.000";
  if (size != qsizetype(std::size(form) - 1))
    return std::nullopt;
  for (qsizetype i = 0; i < size; ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Unit>>(text[i]);
    const bool matches =
        form[i] == '0' ? unit >= '0' && unit <= '9' : unit == static_cast<unsigned char>(form[i]);
    if (!matches)
      return std::nullopt;
  }
  // Needs no check of its own: the loop above has proved that these positions hold ASCII digits.
  const auto number = [&](qsizetype from, qsizetype digits) {
    int value = 0;
    for (qsizetype i = from; i < from + digits; ++i)
      value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The month range is tested before the day, because daysInMonth() indexes its table with the
  // month. A leap second (":60") is refused.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const qint64 seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + number(20, 3), Qt::UTC);
}

} // namespace

std::optional<QDateTime> dateFromStoredText(QStringView text) {
  return parseStored(text.utf16(), text.size());
}

std::optional<QDateTime> dateFromStoredText(QByteArrayView utf8) {
  return parseStored(utf8.data(), utf8.size());
}

} // namespace tov
