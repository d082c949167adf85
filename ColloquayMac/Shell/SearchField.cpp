/*
 * Lays a symbol, a frameless text field and a clear button in a row and paints the rounded box
 * behind them. The clear button follows the text through textChanged; showTextQuietly() blocks
 * that signal and so updates the button itself. The focus ring depends on the text field's state,
 * so an event filter on that field asks for a repaint of the whole box.
 */
#include "ColloquayMac/Shell/SearchField.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/Support/Localized.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace tov {

namespace {
constexpr int padding = 6;
constexpr int spacing = 4;
constexpr qreal cornerRadius = 6;
constexpr int symbolSide = 14;
} // namespace

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : QFrame(parent), m_edit(new QLineEdit(this)), m_clear(new QToolButton(this)) {
  setObjectName(QStringLiteral("searchBox"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(padding, padding, padding, padding);
  row->setSpacing(spacing);
  auto* glass = new QLabel(this);
  Icons::show(*glass, Icons::Symbol::search, symbolSide, Icons::secondaryColor);

  m_edit->setObjectName(QStringLiteral("searchField"));
  m_edit->setPlaceholderText(placeholder);
  m_edit->setFrame(false);
  // The box behind is the field's fill.
  QPalette clear = m_edit->palette();
  // The palette group in use changes with the window's state; one left out would show its own base
  // colour over the box.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    clear.setColor(group, QPalette::Base, Qt::transparent);
  m_edit->setPalette(clear);
  m_edit->installEventFilter(this);

  m_clear->setObjectName(QStringLiteral("clearSearch"));
  m_clear->setIcon(Icons::icon(Icons::Symbol::clearSearch, Icons::secondaryColor));
  m_clear->setIconSize(QSize(symbolSide, symbolSide));
  m_clear->setAutoRaise(true);
  // A click on the button leaves the focus, and with it the ring, in the text field.
  m_clear->setFocusPolicy(Qt::NoFocus);
  m_clear->setCursor(Qt::ArrowCursor);
  m_clear->setAccessibleName(localized("清除搜索"));
  m_clear->setToolTip(localized("清除搜索"));

  row->addWidget(glass);
  row->addWidget(m_edit, 1);
  row->addWidget(m_clear);
  connect(m_edit, &QLineEdit::textChanged, this, &SearchField::updateClearButton);
  connect(m_clear, &QToolButton::clicked, this, [this] {
    // The textChanged sent from here has already hidden the button when cleared() goes out.
    m_edit->clear();
    Q_EMIT cleared();
  });
  updateClearButton();
}

void SearchField::showTextQuietly(const QString& text) {
  {
    const QSignalBlocker blocker(m_edit);
    m_edit->setText(text);
  }
  updateClearButton();
}

void SearchField::fitHeight(int height) {
  // With a text field 21 tall and a height of 28, room is 7: 3 above and 4 below, the odd pixel
  // going below. A height smaller than the text field gives margins of 0, and the box still gets
  // that height.
  const int room = std::max(0, height - m_edit->sizeHint().height());
  layout()->setContentsMargins(padding, room / 2, padding, room - room / 2);
  setFixedHeight(height);
}

void SearchField::updateClearButton() {
  m_clear->setVisible(!m_edit->text().isEmpty());
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return QFrame::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Half a pixel in on each side, the 1 px ring covers whole pixels and is not cut at the edge: a
  // box 100 wide is drawn from 0.5 to 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
  // The focus ring in the link colour, as the style rings a focused text field.
  painter.setPen(m_edit->hasFocus() ? QPen(palette().color(QPalette::Link), 1) : QPen(Qt::NoPen));
  painter.drawRoundedRect(box, cornerRadius, cornerRadius);
}

} // namespace tov
