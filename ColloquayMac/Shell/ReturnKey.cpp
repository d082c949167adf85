/*
 * Binds the main and the keypad Enter key to one action through two shortcuts owned by the scope
 * widget, so they end with it.
 */
#include "ColloquayMac/Shell/ReturnKey.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace tov {

void onReturnKey(QWidget& scope, std::function<void()> action) {
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, &scope);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &scope, action);
  }
}

} // namespace tov
