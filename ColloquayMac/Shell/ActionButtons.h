#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace tov {

// Buttons with a role of their own, which the application's style draws: the main action
// of a screen filled in the accent, a destructive action titled in red. Main thread.

// Makes `button` the main action of its screen: a flat accent fill with the corners of every
// push button, its title in the selection's text colour; disabled, it looks like any
// disabled button. One per screen.
void makeProminent(QPushButton* button);
[[nodiscard]] bool isProminent(const QWidget* widget);

// A button of a destructive action.
[[nodiscard]] QPushButton* makeDestructiveButton(const QString& text, QWidget* parent = nullptr);
// Whether `widget` is a destructive action: made by makeDestructiveButton, or given the
// destructive role in an alert's or a sheet's button box.
[[nodiscard]] bool isDestructive(const QWidget* widget);

} // namespace tov
