/*
 * Stacks the indicator and two centred, wrapping labels in one column. setTexts both fills the
 * labels and decides which of them show, while the indicator turns by itself whenever the page is
 * on screen.
 */
#include "ColloquayMac/Shell/BusyPage.h"

#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tov {

BusyPage::BusyPage(QWidget* parent)
    : QWidget(parent), m_indicator(new BusyIndicator(this, 32)), m_waitingFor(plainLabel({}, this)),
      m_next(plainLabel({}, this)) {
  m_waitingFor->setObjectName(QStringLiteral("waitingFor"));
  m_next->setObjectName(QStringLiteral("waitingNext"));
  m_next->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The theme's secondary text, which follows the appearance.
  m_next->setForegroundRole(QPalette::PlaceholderText);
  for (QLabel* line : {m_waitingFor, m_next}) {
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    // Both start without text; a hidden label takes neither height nor spacing in the column.
    line->hide();
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(6);
  // Paired with the stretch at the end, this keeps the group vertically centred however many lines
  // show.
  column->addStretch();
  column->addWidget(m_indicator, 0, Qt::AlignCenter);
  column->addSpacing(6);
  column->addWidget(m_waitingFor);
  column->addWidget(m_next);
  column->addStretch();
}

BusyPage::~BusyPage() = default;

void BusyPage::setTexts(const QString& waitingFor, const QString& next) {
  m_waitingFor->setText(waitingFor);
  // Set on each call, so a line left out earlier returns once it has text.
  m_waitingFor->setVisible(!waitingFor.isEmpty());
  m_next->setText(next);
  m_next->setVisible(!next.isEmpty());
}

QString BusyPage::waitingFor() const {
  return m_waitingFor->text();
}

QString BusyPage::next() const {
  return m_next->text();
}

} // namespace tov
