#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

class OutlineActivity;
struct StoredOutline;

// The live outline's one-line status, or none for no line: a stopped outline's reason, the
// retry wait in whole minutes (at least 1), "正在整理…" while organizing, else the coverage.
// `now` only enters the retry minutes. Pure.
[[nodiscard]] std::optional<QString> outlineStatusText(
    std::int64_t covered, std::int64_t total, const std::optional<OutlineActivity>& activity,
    const std::optional<StoredOutline>& outline, const QDateTime& now);

} // namespace tov
