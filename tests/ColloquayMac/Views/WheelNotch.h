#pragma once

#include <QApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>

namespace tov::test {

// A wheel notch (120, down for a negative `angle`) at `at` of `viewport`, as the window
// system's would come: to the widget under the pointer first, then up to its parents until
// one handles and accepts it. Qt passes a sent wheel event on to no parent, so this walks up
// itself, as Qt does with the window system's. Returns the widget that took it, or none.
inline QWidget* wheelNotch(QWidget& viewport, QPoint at, int angle = -120) {
  QWidget* under = viewport.childAt(at);
  for (QWidget* target = under ? under : &viewport; target; target = target->parentWidget()) {
    QWheelEvent notch(target->mapFrom(&viewport, at), viewport.mapToGlobal(at), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    if (QApplication::sendEvent(target, &notch) && notch.isAccepted())
      return target;
    if (target->isWindow())
      break;
  }
  return nullptr;
}

} // namespace tov::test
