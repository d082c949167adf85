#include "ColloquayMac/Settings/ThemeBackground.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QWidget>

namespace tov {

namespace {

// A list, a scrolling area or the viewport of one, whose background is the palette's Base.
bool drawsOnBase(const QWidget& widget) {
  if (qobject_cast<const QAbstractScrollArea*>(&widget))
    return true;
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
  return area && area->viewport() == &widget;
}

void paint(QWidget& widget, ColloquayTheme::Color color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ColloquayTheme::current(color));
  // Only where the widget itself draws on Base: its fields and drop-downs keep the field
  // colour, as everywhere else.
  if (drawsOnBase(widget))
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
