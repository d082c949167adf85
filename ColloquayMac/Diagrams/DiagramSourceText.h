#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tov {

// A diagram's source as the card and the zoom window show it where there is no drawing: plain,
// selectable text in the fixed-width font, at the top left, inset from the edges.
[[nodiscard]] QLabel* makeDiagramSourceText(const QString& code, int inset, QWidget* parent);

} // namespace tov
