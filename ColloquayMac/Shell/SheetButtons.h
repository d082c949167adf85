#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace tov {

// The closing row of a sheet, at the trailing edge: "取消" (named "cancelButton"), which
// rejects the sheet, then the sheet's default button, which the sheet connects. Main thread.
struct SheetButtons {
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;

  // Adds the row to `column`, the sheet's own layout; the default button is titled
  // `confirmTitle` and named `confirmName`.
  [[nodiscard]] static SheetButtons add(QDialog& sheet, QBoxLayout& column,
                                        const QString& confirmTitle,
                                        const QString& confirmName = QStringLiteral("confirmButton"));
};

} // namespace tov
