#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace tov {

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC, the form every stored instant takes.
[[nodiscard]] QString storedDateText(const QDateTime& instant);
// The instant a stored text names, in UTC; no value for any other form.
[[nodiscard]] std::optional<QDateTime> dateFromStoredText(QStringView text);
// The same from the text's UTF-8 bytes, as the store returns it.
[[nodiscard]] std::optional<QDateTime> dateFromStoredText(QByteArrayView utf8);

} // namespace tov
