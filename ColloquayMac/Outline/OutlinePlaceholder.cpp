/*
 * Builds the outline's empty state, a large list symbol over a word-wrapped title, kept in the
 * vertical middle by equal stretches above and below. The title's label is handed out through the
 * pointer, which must not be null, so that the caller can set its text; the placeholder owns it.
 */
#include "ColloquayMac/Outline/OutlinePlaceholder.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tov {

QWidget* makeOutlinePlaceholder(QWidget* parent, QLabel** title) {
  auto* placeholder = new QWidget(parent);
  placeholder->setObjectName(QStringLiteral("outlinePlaceholder"));
  auto* layout = new QVBoxLayout(placeholder);
  layout->addStretch();
  auto* symbol = new QLabel(QStringLiteral("☰"), placeholder);
  QFont big = ColloquayTheme::font(ColloquayTheme::TextStyle::largeTitle);
  symbol->setFont(big);
  symbol->setAlignment(Qt::AlignCenter);
  symbol->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(symbol);
  *title = new QLabel(placeholder);
  (*title)->setObjectName(QStringLiteral("outlinePlaceholderTitle"));
  (*title)->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  (*title)->setAlignment(Qt::AlignCenter);
  (*title)->setWordWrap(true);
  layout->addWidget(*title);
  layout->addStretch();
  return placeholder;
}

} // namespace tov
