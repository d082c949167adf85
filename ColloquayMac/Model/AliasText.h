#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tov {

// The entries of one list field (aliases, tags) as typed: split at every ",", "，" and "、",
// each piece trimmed of white space and line breaks, empty pieces dropped, order and
// repeats kept.
[[nodiscard]] QStringList splitAliases(QStringView text);
// The entries joined with the localized list separator ("，" in Chinese).
[[nodiscard]] QString joinAliases(const QStringList& entries);

} // namespace tov
