#include "ColloquayMac/Settings/ThemeBackground.h"

#include <QPalette>
#include <QWidget>

namespace tov {

namespace {

void paint(QWidget& widget, ColloquayTheme::Color color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ColloquayTheme::current(color));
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
