/*
 * Moves the instant into the stored zone before applying the pattern, so the zone it carries
 * doesn't affect the text.
 */
#include "TovExport/ExportDateFormatter.h"

#include <QLocale>

namespace tov {

ExportDateFormatter::ExportDateFormatter(QString pattern, QTimeZone timeZone)
    : m_pattern(std::move(pattern)), m_timeZone(std::move(timeZone)) {}

QString ExportDateFormatter::format(const QDateTime& instant) const {
  return QLocale::c().toString(instant.toTimeZone(m_timeZone), m_pattern);
}

} // namespace tov
