#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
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
  // A row for a footer's buttons with the style's spacing between them, also inside a column
  // without spacing (a nested layout would take its parent's spacing of 0).
  [[nodiscard]] static QHBoxLayout* row();
};

} // namespace tov
