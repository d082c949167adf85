#pragma once

#include <QString>

#include <functional>

class QLabel;
class QObject;
class QWidget;

namespace tov {
class EngineEnvironment;
}

// Small pieces the new-recording form and the live recording view share.
namespace tov::RecordingWidgets {

// A wrapping caption in the secondary text colour.
[[nodiscard]] QLabel* makeCaption(const QString& text);
// A running indicator with its caption, for a start or stop in progress.
[[nodiscard]] QWidget* makeBusyIndicator(const QString& text);
// The "建议佩戴耳机" line: the headphones symbol and `text` in orange, top-aligned.
[[nodiscard]] QWidget* makeHeadphonesHint(const QString& text, bool caption);

// Asks whether what `configID` records stays untranscribed (the on-device service in a
// language its engine has no model for) and hands the answer to `apply` on this thread,
// unless `receiver` has gone by then. Answers may come after a later question's.
void findUntranscribed(QObject* receiver, const EngineEnvironment& environment,
                       const QString& configID, std::function<void(bool)> apply);

} // namespace tov::RecordingWidgets
