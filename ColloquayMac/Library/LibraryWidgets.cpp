#include "ColloquayMac/Library/LibraryWidgets.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

QLabel* makeSecondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText,
                   ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel));
  label->setPalette(palette);
  return label;
}

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: palette(link); border: none; text-align: left; "
                     "padding: 0px; }"));
  return button;
}

QWidget* makePlaceholder(Icons::Symbol symbol, const QString& title, QWidget* parent) {
  auto* pane = new QWidget(parent);
  auto* column = new QVBoxLayout(pane);
  column->addStretch();
  auto* icon = new QLabel(pane);
  icon->setObjectName(QStringLiteral("placeholderSymbol"));
  icon->setPixmap(Icons::icon(symbol).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  auto* label = makeSecondaryLabel(title, pane);
  label->setObjectName(QStringLiteral("placeholderTitle"));
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  column->addWidget(label);
  column->addStretch();
  return pane;
}

void discardWidget(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      discardWidget(widget);
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    delete item;
  }
}

QLabel* makeSectionHeader(const QString& text, QWidget* parent) {
  QLabel* label = makeSecondaryLabel(text, parent);
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
  return label;
}

} // namespace tov
