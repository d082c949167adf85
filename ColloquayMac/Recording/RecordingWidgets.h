#pragma once

#include <QString>

class QLabel;
class QWidget;

// Small pieces the new-recording form and the live recording view share.
namespace tov::RecordingWidgets {

// A wrapping caption in the secondary text colour.
[[nodiscard]] QLabel* makeCaption(const QString& text);
// A running indicator with its caption, for a start or stop in progress.
[[nodiscard]] QWidget* makeBusyIndicator(const QString& text);
// The "建议佩戴耳机" line: the headphones symbol and `text` in orange, top-aligned.
[[nodiscard]] QWidget* makeHeadphonesHint(const QString& text, bool caption);

} // namespace tov::RecordingWidgets
