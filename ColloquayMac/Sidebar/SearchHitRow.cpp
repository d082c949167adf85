/*
 * Presents one search hit as a button made of stacked labels. The labels let mouse events through,
 * so the button itself receives clicks and hovering, while its size comes from the layout that
 * holds them. Entering and leaving keep a hover flag, which painting reads together with the
 * pressed state to draw a background behind the labels.
 */
#include "ColloquayMac/Sidebar/SearchHitRow.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tov {
namespace {

QLabel* hitCaption(QWidget* parent) {
  QLabel* label = plainLabel(QString(), parent);
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The secondary text role: a rich text label draws its text in the foreground role.
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

} // namespace

SearchHitRow::SearchHitRow(const QString& title, const QString& line, const QString& snippetHtml,
                           bool hasSnippet, QWidget* parent)
    : QAbstractButton(parent), m_title(plainLabel(QString(), this)), m_line(hitCaption(this)) {
  setCursor(Qt::PointingHandCursor);
  // Not painted, since paintEvent draws only the background; accessibility tools can read a
  // button's text as its name.
  setText(verbatimTitle(title));
  m_title->setText(shownText(title));
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_line->setText(shownText(line));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  layout->addWidget(m_title);
  layout->addWidget(m_line);
  if (hasSnippet) {
    m_snippet = hitCaption(this);
    m_snippet->setObjectName(QStringLiteral("snippet"));
    m_snippet->setTextFormat(Qt::RichText);
    m_snippet->setWordWrap(true);
    m_snippet->setText(snippetHtml);
    // Room for two lines and 2 pixels more: a line spacing of 14 gives 30. Further wrapped lines
    // are cut off.
    m_snippet->setMaximumHeight(2 * m_snippet->fontMetrics().lineSpacing() + 2);
    layout->addWidget(m_snippet);
  }
  // Ignoring their preferred width keeps a long title or caption from widening the row; it is cut
  // off at the edge instead. The snippet wraps, so it is left out.
  for (QLabel* label : {m_title, m_line})
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

SearchHitRow::~SearchHitRow() = default;

QSize SearchHitRow::sizeHint() const {
  return layout()->sizeHint();
}

QSize SearchHitRow::minimumSizeHint() const {
  return layout()->minimumSize();
}

void SearchHitRow::paintEvent(QPaintEvent*) {
  // An idle row draws nothing, and what lies behind it shows through.
  if (!m_hovered && !isDown())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect().adjusted(2, 0, -2, 0), 6, 6);
}

void SearchHitRow::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SearchHitRow::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

} // namespace tov
