#pragma once

#include "ColloquayMac/Shell/Icons.h"

#include <QString>

class QLayout;
class QLabel;
class QPushButton;
class QWidget;

// Small pieces the library pages share.
namespace tov {

// A plain-text label in the secondary colour.
[[nodiscard]] QLabel* makeSecondaryLabel(const QString& text, QWidget* parent = nullptr);
// A flat button drawn as a link.
[[nodiscard]] QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);
// A placeholder filling a pane: a large symbol over a title, centred.
[[nodiscard]] QWidget* makePlaceholder(Icons::Symbol symbol, const QString& title,
                                       QWidget* parent = nullptr);
// Empties a layout: its widgets leave the widget tree at once (so lookups no longer find
// them) and are deleted later, which is safe from a slot of one of them.
void clearLayout(QLayout* layout);
// The same for one widget.
void discardWidget(QWidget* widget);
// A section header in a form.
[[nodiscard]] QLabel* makeSectionHeader(const QString& text, QWidget* parent = nullptr);

} // namespace tov
