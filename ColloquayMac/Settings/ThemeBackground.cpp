#include "ColloquayMac/Settings/ThemeBackground.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QWidget>

namespace tov {

namespace {

bool isViewport(const QWidget& widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
  return area && area->viewport() == &widget;
}

void paint(QWidget& widget, ColloquayTheme::Color color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ColloquayTheme::current(color));
  // A list draws on Base. A viewport fills with its background role, Base too, but what it
  // holds (a form's fields and drop-downs) would take a Base of its own from it: it fills with
  // Window instead, and the fields keep the field colour, as everywhere else.
  if (isViewport(widget))
    widget.setBackgroundRole(QPalette::Window);
  else if (qobject_cast<const QAbstractScrollArea*>(&widget))
    palette.setColor(QPalette::Base, ColloquayTheme::current(color));
  widget.setPalette(palette);
}

} // namespace

void useThemeBackground(QWidget& widget, ColloquayTheme::Color color) {
  widget.setAutoFillBackground(true);
  paint(widget, color);
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, &widget,
                   [&widget, color] { paint(widget, color); });
}

} // namespace tov
