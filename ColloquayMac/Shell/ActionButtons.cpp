#include "ColloquayMac/Shell/ActionButtons.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace tov {
namespace {

constexpr auto prominentProperty = "prominentAction";
constexpr auto destructiveProperty = "destructiveAction";

void mark(QPushButton& button, const char* property) {
  button.setProperty(property, true);
  // The style reads the mark when it draws; a button already shown is drawn again.
  button.update();
}

} // namespace

void makeProminent(QPushButton* button) {
  mark(*button, prominentProperty);
}

bool isProminent(const QWidget* widget) {
  return widget && widget->property(prominentProperty).toBool();
}

QPushButton* makeDestructiveButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  mark(*button, destructiveProperty);
  return button;
}

bool isDestructive(const QWidget* widget) {
  if (!widget)
    return false;
  if (widget->property(destructiveProperty).toBool())
    return true;
  const auto* box = qobject_cast<const QDialogButtonBox*>(widget->parentWidget());
  const auto* button = qobject_cast<const QPushButton*>(widget);
  // The box asks for a mutable button only to look it up.
  return box && button &&
         box->buttonRole(const_cast<QPushButton*>(button)) == QDialogButtonBox::DestructiveRole;
}

} // namespace tov
