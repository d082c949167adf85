/*
 * Builds the button pair inside the caller's message box, which owns both buttons; the returned
 * struct only points at them.
 */
#include "ColloquayMac/Shell/DestructiveChoice.h"

#include <QMessageBox>
#include <QPushButton>

namespace tov {

DestructiveChoice DestructiveChoice::add(QMessageBox& box, const QString& actionTitle,
                                         const QString& actionName, const QString& keepTitle,
                                         const QString& keepName) {
  DestructiveChoice choice{.action = box.addButton(actionTitle, QMessageBox::DestructiveRole),
                           .keep = box.addButton(keepTitle, QMessageBox::RejectRole)};
  choice.action->setObjectName(actionName);
  choice.keep->setObjectName(keepName);
  // A push button in a dialog is auto-default unless told otherwise, and Return would then press
  // it.
  choice.action->setAutoDefault(false);
  choice.keep->setAutoDefault(false);
  box.setEscapeButton(choice.keep);
  return choice;
}

} // namespace tov
