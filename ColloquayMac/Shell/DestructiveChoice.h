#pragma once

#include <QString>

class QMessageBox;
class QPushButton;

namespace tov {

// The two buttons of a destructive confirmation: the action and the way back. Return presses
// neither, so nothing is destroyed by a stray key; Escape takes the way back. Main thread.
struct DestructiveChoice {
  QPushButton* action = nullptr;
  QPushButton* keep = nullptr;

  // Adds both to `box`, named `actionName` and `keepName`; the caller connects the action.
  [[nodiscard]] static DestructiveChoice add(QMessageBox& box, const QString& actionTitle,
                                             const QString& actionName, const QString& keepTitle,
                                             const QString& keepName);
};

} // namespace tov
