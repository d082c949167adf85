#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace tov {

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC, the form every stored instant takes.
[[nodiscard]] QString storedDateText(const QDateTime& instant);
// The instant a stored text names, in UTC; no value for any other form.
[[nodiscard]] std::optional<QDateTime> dateFromStoredText(QStringView text);

} // namespace tov
