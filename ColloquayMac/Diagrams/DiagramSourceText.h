#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tov {

// A diagram's source as the card and the zoom window show it where there is no drawing: plain,
// selectable text in the fixed-width font, at the top left, inset from the edges, one line of
// the source a line. Only the lines in sight are laid out, so a source of any length costs the
// window no more than a screen of it.
[[nodiscard]] QLabel* makeDiagramSourceText(const QString& code, int inset, QWidget* parent);
// Shows `code` in a text makeDiagramSourceText made.
void setDiagramSourceText(QLabel& text, const QString& code);
// The height of such a text of `code`, without making one.
[[nodiscard]] int diagramSourceTextHeight(const QString& code, int inset);

} // namespace tov
