#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace tov {

// Formats instants with a fixed pattern in one time zone, in the C locale (Gregorian
// calendar, ASCII digits), whatever the user's settings.
class ExportDateFormatter {
public:
  ExportDateFormatter(QString pattern, QTimeZone timeZone);

  [[nodiscard]] QString format(const QDateTime& instant) const;
  [[nodiscard]] const QString& pattern() const { return m_pattern; }
  [[nodiscard]] const QTimeZone& timeZone() const { return m_timeZone; }

private:
  QString m_pattern;
  QTimeZone m_timeZone;
};

} // namespace tov
