#pragma once

#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/LabeledTextField.h"

#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QLayout;
class QListView;
class QLabel;
class QMessageBox;
class QPushButton;
class QWidget;

// Small pieces the library pages share.
namespace tov {

// A plain-text label in the secondary colour.
[[nodiscard]] QLabel* makeSecondaryLabel(const QString& text, QWidget* parent = nullptr);
// The same in the font of `style`, wrapping onto as many lines as it needs (help texts,
// captions, footers).
[[nodiscard]] QLabel* makeSecondaryLabel(const QString& text, ColloquayTheme::TextStyle style,
                                         QWidget* parent = nullptr);
// A flat button drawn as a link.
[[nodiscard]] QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);
// Opens a window-modal confirmation over `parent` with `title`, an optional `message`, one
// destructive button `action` (shown as typed) and "取消"; `confirmed` runs when the
// destructive button is pressed. The box deletes itself when it closes.
QMessageBox* askToConfirm(QWidget* parent, const QString& objectName, const QString& title,
                          const QString& message, const QString& action,
                          std::function<void()> confirmed);
// A placeholder filling a pane: a large symbol over a title, centred.
[[nodiscard]] QWidget* makePlaceholder(Icons::Symbol symbol, const QString& title,
                                       QWidget* parent = nullptr);
// Adds `list` to `column`, stretching, under an overlay for an empty list: `symbol` over
// `title`, letting clicks through to the list. Returns the overlay (named "emptyState"),
// which the caller shows while nothing is listed.
QWidget* addListWithEmptyState(QBoxLayout& column, QListView* list, Icons::Symbol symbol,
                               const QString& title);
// Empties a layout: its widgets leave the widget tree at once (so lookups no longer find
// them) and are deleted later, which is safe from a slot of one of them.
void clearLayout(QLayout* layout);
// The same for one widget.
void discardWidget(QWidget* widget);
// A titled text line of an editor's form, named `objectName`, at the end of `column`;
// `prompt` shows while it is empty.
LabeledTextField* addTextLine(QBoxLayout& column, const QString& title, const QString& objectName,
                              LabeledTextField::Axis axis,
                              std::optional<QString> prompt = std::nullopt);
// A section header in a form.
[[nodiscard]] QLabel* makeSectionHeader(const QString& text, QWidget* parent = nullptr);

} // namespace tov
