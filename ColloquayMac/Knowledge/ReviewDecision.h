#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tov {

class AppDatabase;
class AppModel;
struct SedimentUndo;

// Runs one knowledge review decision: `write` on the model's database with the current time
// (one write transaction, on the calling main thread), then the undo banner with `message`;
// on failure "操作失败：" with the error's description, and no banner. Returns what the
// write returned, none after a failure.
std::optional<SedimentUndo> runReviewDecision(
    AppModel& model, const QString& message,
    const std::function<SedimentUndo(const AppDatabase& database, const QDateTime& now)>& write);

} // namespace tov
