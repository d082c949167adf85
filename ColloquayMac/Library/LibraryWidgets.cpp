/*
 * Builds the labels, buttons, placeholders and dialogs that library pages are made of, and takes
 * widgets and layouts apart again. The functions share no state; the larger ones are put together
 * from the smaller, as the empty-list overlay is from makePlaceholder(), which in turn uses
 * makeSecondaryLabel().
 */
#include "ColloquayMac/Library/LibraryWidgets.h"

#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tov {

QLabel* makeSecondaryLabel(const QString& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  // The theme's secondary text colour, which follows the appearance.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLabel* makeSecondaryLabel(const QString& text, ColloquayTheme::TextStyle style, QWidget* parent) {
  QLabel* label = makeSecondaryLabel(text, parent);
  label->setFont(ColloquayTheme::font(style));
  label->setWordWrap(true);
  return label;
}

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // No colour in the sheet: one there is resolved against a default palette, not the theme's.
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; text-align: left; padding: 0px; }"));
  ColloquayTheme::showTextAsLink(*button);
  return button;
}

// Returns while the box is still open, so the answer arrives only through `confirmed`; cancelling
// runs nothing. The returned pointer is good only until the box has closed and deleted itself.
QMessageBox* askToConfirm(QWidget* parent, const QString& objectName, const QString& title,
                          const QString& message, const QString& action,
                          std::function<void()> confirmed) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(objectName);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(title);
  setAlertText(*box, title, message);
  // The action may name what it deletes (a person, a term) as typed.
  QPushButton* destroy = box->addButton(verbatimTitle(action), QMessageBox::DestructiveRole);
  destroy->setObjectName(QStringLiteral("confirmDelete"));
  box->addButton(QMessageBox::Cancel);
  QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
  // `parent` is the context of the connection: if it is destroyed, `confirmed` can no longer run.
  // It must not be null, or the connection isn't made.
  QObject::connect(destroy, &QPushButton::clicked, parent, std::move(confirmed));
  box->open();
  return box;
}

// The equal stretches above and below share the spare height, which keeps the symbol and title in
// the middle.
QWidget* makePlaceholder(Icons::Symbol symbol, const QString& title, QWidget* parent) {
  auto* pane = new QWidget(parent);
  auto* column = new QVBoxLayout(pane);
  column->addStretch();
  auto* icon = new QLabel(pane);
  icon->setObjectName(QStringLiteral("placeholderSymbol"));
  Icons::show(*icon, symbol, 48, Icons::secondaryColor);
  icon->setAlignment(Qt::AlignCenter);
  auto* label = makeSecondaryLabel(title, pane);
  label->setObjectName(QStringLiteral("placeholderTitle"));
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  column->addWidget(label);
  column->addStretch();
  return pane;
}

// Stacks both widgets in one area with StackAll, so the list stays visible beneath the overlay.
// The overlay isn't hidden here; the caller has to hide it once there are rows.
QWidget* addListWithEmptyState(QBoxLayout& column, QListView* list, Icons::Symbol symbol,
                               const QString& title) {
  auto* area = new QWidget;
  auto* stack = new QStackedLayout(area);
  stack->setStackingMode(QStackedLayout::StackAll);
  QWidget* emptyState = makePlaceholder(symbol, title);
  emptyState->setObjectName(QStringLiteral("emptyState"));
  // Covers the overlay's children as well, so the symbol and title don't catch clicks either.
  emptyState->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The first widget is the current one, which StackAll raises over the list.
  stack->addWidget(emptyState);
  stack->addWidget(list);
  column.addWidget(area, 1);
  return emptyState;
}

LabeledTextField* addTextLine(QBoxLayout& column, const QString& title, const QString& objectName,
                              LabeledTextField::Axis axis, std::optional<QString> prompt) {
  auto* line = new LabeledTextField(title, std::move(prompt), axis);
  line->setObjectName(objectName);
  column.addWidget(line);
  return line;
}

// Without a parent the widget would count as a window of its own, hence the hide() first. Until
// the event loop deletes it, pointers to it stay valid, but the caller should drop them. `widget`
// must not be null.
void discardWidget(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

// Takes items from the front until takeAt() returns null. Nested layouts are emptied by recursion
// before they are deleted; spacers have neither widget nor layout and are just deleted.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      discardWidget(widget);
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    // takeAt() hands over ownership of the item. For a nested layout the item is the layout
    // itself, so this deletes it too; a widget isn't deleted with its item.
    delete item;
  }
}

QLabel* makeSectionHeader(const QString& text, QWidget* parent) {
  QLabel* label = makeSecondaryLabel(text, parent);
  // Sets the font here instead of calling the overload with a style, which would also turn on word
  // wrap.
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
  return label;
}

} // namespace tov
