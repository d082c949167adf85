/*
 * Lays out a centred title over a caption in the placeholder colour, both word-wrapped. The title
 * label is the only store of the title, which title() and setTitle() read and write directly.
 */
#include "ColloquayMac/Shell/PlaceholderPage.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tov {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& caption, QWidget* parent)
    : QWidget(parent), m_title(plainLabel(title, this)) {
  setObjectName(QStringLiteral("placeholderPage"));
  m_title->setObjectName(QStringLiteral("placeholderTitle"));
  m_title->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title2, QFont::DemiBold));
  m_title->setAlignment(Qt::AlignCenter);
  m_title->setWordWrap(true);
  QLabel* captionLabel = plainLabel(caption, this);
  captionLabel->setForegroundRole(QPalette::PlaceholderText);
  captionLabel->setAlignment(Qt::AlignCenter);
  captionLabel->setWordWrap(true);

  auto* column = new QVBoxLayout(this);
  // Spare height is shared 2 to 3 between the stretches: of 500 spare pixels, 200 go above the
  // texts and 300 below, which sets them a little above the middle.
  column->addStretch(2);
  column->addWidget(m_title);
  column->addWidget(captionLabel);
  column->addStretch(3);
}

QString PlaceholderPage::title() const {
  return m_title->text();
}

} // namespace tov

namespace tov {

void PlaceholderPage::setTitle(const QString& title) {
  m_title->setText(title);
}

} // namespace tov
