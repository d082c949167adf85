#include "ColloquayMac/Onboarding/SecondaryText.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QObject>
#include <QPalette>
#include <QWidget>

namespace tov {

namespace {

void applySecondary(QWidget& widget) {
  QPalette palette = widget.palette();
  const QColor color = ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget.setPalette(palette);
}

} // namespace

void useSecondaryText(QWidget& widget) {
  applySecondary(widget);
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, &widget,
                   [&widget] { applySecondary(widget); });
}

} // namespace tov
