#include "ColloquayMac/Recording/RecordingColors.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QPalette>
#include <QWidget>

namespace tov::RecordingColors {

namespace {

void apply(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget.setPalette(palette);
}

} // namespace

QColor orange() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::orange);
}

QColor red() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::red);
}

QColor accent() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::link);
}

void useTextColor(QWidget& widget, QColor (*colour)()) {
  apply(widget, colour());
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, &widget,
                   [&widget, colour] { apply(widget, colour()); });
}

} // namespace tov::RecordingColors
