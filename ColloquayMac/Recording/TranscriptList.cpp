/*
 * Shows the transcript rows, or a placeholder while there are none, and decides where the list
 * scrolls. New snapshots, jumps and the playing segment all end in scrollTo(), which parks its
 * request in m_pendingScroll until the rows are measured; the view's afterLayoutStep callback then
 * takes it up again. A jump first waits for m_jumpTimer as well. While a jump or a playing segment
 * is set, new rows do not pull the list to its end, and a scroll by the user cancels a parked or
 * running scroll and turns the following of playback off.
 */
#include "ColloquayMac/Recording/TranscriptList.h"

#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Recording/TranscriptRowDelegate.h"
#include "ColloquayMac/Recording/TranscriptRows.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tov {

namespace {

// A press on one of these keys counts as the user scrolling; other keys leave the following of
// playback on.
bool isScrollKey(int key) {
  switch (key) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Home:
  case Qt::Key_End:
  case Qt::Key_Space:
    return true;
  default:
    return false;
  }
}

} // namespace

TranscriptList::TranscriptList(const QString& emptyText, QWidget* parent)
    : QWidget(parent), m_model(new TranscriptModel(this)), m_delegate(new TranscriptRowDelegate(this)),
      m_stack(new QStackedLayout(this)), m_placeholder(new QWidget), m_emptyTitle(new QLabel(emptyText)),
      m_view(new TranscriptRows), m_animation(nullptr), m_jumpTimer(new QTimer(this)) {
  m_stack->setContentsMargins(0, 0, 0, 0);

  // The placeholder: a symbol over the owner's text, centred.
  m_placeholder->setObjectName(QStringLiteral("transcriptPlaceholder"));
  auto* placeholderLayout = new QVBoxLayout(m_placeholder);
  placeholderLayout->addStretch();
  auto* symbol = new QLabel;
  symbol->setObjectName(QStringLiteral("transcriptPlaceholderSymbol"));
  symbol->setAlignment(Qt::AlignHCenter);
  Icons::show(*symbol, Icons::Symbol::transcript, 40, Icons::secondaryColor);
  placeholderLayout->addWidget(symbol);
  m_emptyTitle->setObjectName(QStringLiteral("transcriptEmptyText"));
  m_emptyTitle->setAlignment(Qt::AlignHCenter);
  m_emptyTitle->setWordWrap(true);
  m_emptyTitle->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  m_emptyTitle->setForegroundRole(QPalette::PlaceholderText);
  placeholderLayout->addWidget(m_emptyTitle);
  placeholderLayout->addStretch();

  m_view->setObjectName(QStringLiteral("transcriptRows"));
  m_view->setModel(m_model);
  m_view->setItemDelegate(m_delegate);
  m_view->setSelectionMode(QAbstractItemView::NoSelection);
  m_view->setEditTriggers(QAbstractItemView::DoubleClicked);
  m_view->setFrameShape(QFrame::NoFrame);
  m_view->afterLayoutStep = [this] { runPendingScroll(); };
  // Wheel and resize events arrive at the viewport and key presses at the view itself, so the
  // filter sits on both.
  m_view->viewport()->installEventFilter(this);
  m_view->installEventFilter(this);

  m_stack->addWidget(m_placeholder);
  m_stack->addWidget(m_view);

  QScrollBar* bar = m_view->verticalScrollBar();
  m_animation = new QPropertyAnimation(bar, "value", this);
  m_animation->setDuration(static_cast<int>(scrollAnimation.count()));
  m_animation->setEasingCurve(QEasingCurve::InOutQuad);
  // stop() does not emit finished(), so code that ends the animation early has to see to the flag
  // itself.
  connect(m_animation, &QPropertyAnimation::finished, this, [this] { m_scrollingItself = false; });
  // Scroll-bar actions come from the user (clicks, drags, the wheel); setValue() sends none.
  connect(bar, &QScrollBar::actionTriggered, this, [this] {
    // The flag without a running animation means that scrollTo() is moving the bar at this moment,
    // which is not the user's doing.
    if (!m_scrollingItself || m_animation->state() == QAbstractAnimation::Running)
      userScrolled();
  });
  connect(bar, &QScrollBar::sliderPressed, this, &TranscriptList::userScrolled);

  connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (m_tapEnabled)
      Q_EMIT tapped(index.data(TranscriptModel::startMsRole).value<qint64>());
  });

  m_jumpTimer->setSingleShot(true);
  m_jumpTimer->setInterval(jumpDelay);
  connect(m_jumpTimer, &QTimer::timeout, this, &TranscriptList::runPendingJump);

  showRowsOrPlaceholder();
}

TranscriptList::~TranscriptList() = default;

QAbstractItemView* TranscriptList::listView() const {
  return m_view;
}

bool TranscriptList::isShowingPlaceholder() const {
  return m_stack->currentWidget() == m_placeholder;
}

// Covers the waiting as well as the movement: the jump's delay, the measuring of the rows and the
// animation.
bool TranscriptList::isScrollingItself() const {
  return m_jumpTimer->isActive() || m_pendingScroll ||
         m_animation->state() == QAbstractAnimation::Running;
}

void TranscriptList::showRowsOrPlaceholder() {
  m_stack->setCurrentWidget(m_model->rowCount() == 0 ? m_placeholder : static_cast<QWidget*>(m_view));
}

// A changed row count scrolls to the last row wherever the list stood. With the count unchanged,
// say 12 rows before and after while one grows, it scrolls only if the end was in sight, so a
// reader further up is not moved.
void TranscriptList::setSnapshot(const std::optional<MeetingSnapshot>& snapshot) {
  const bool rowsWereShown = !isShowingPlaceholder();
  // The count and the position are read before apply(), which may change both.
  const int before = m_model->rowCount();
  // The newest row in sight at the bottom stays there when a row in sight grows.
  const bool showedTheNewest = rowsWereShown && showsTheEnd();
  m_model->apply(snapshot);
  const int after = m_model->rowCount();
  showRowsOrPlaceholder();
  // Rows that first replace the placeholder stay at the top.
  if (rowsWereShown && (before != after || showedTheNewest) && after > 0 && !m_jump && !m_playingID)
    scrollToLast();
}

// While rows are unmeasured or a scroll is parked, the bar's value and maximum are not final, so
// neither state counts as the end. Rows that all fit do count, as value and maximum are then
// equal.
bool TranscriptList::showsTheEnd() const {
  const QScrollBar* bar = m_view->verticalScrollBar();
  return m_view->isLaidOut() && !m_pendingScroll && bar->value() == bar->maximum();
}

bool TranscriptList::followsTheNewest() const {
  return isVisible() && !isShowingPlaceholder() && !m_jump && !m_playingID && showsTheEnd();
}

void TranscriptList::setJump(const std::optional<TranscriptJump>& jump) {
  // The comparison includes the token, so only the very same request is ignored.
  if (jump == m_jump)
    return;
  m_jump = jump;
  // A jump still waiting is cut short, not dropped: it scrolls now, the new one after it.
  if (m_jumpTimer->isActive()) {
    m_jumpTimer->stop();
    runPendingJump();
  }
  if (!m_jump) {
    // With the jump gone, the list returns to its newest row and setSnapshot() may follow again.
    if (m_model->rowCount() > 0)
      scrollToLast();
    return;
  }
  // The target is chosen from the present entries and kept by id, so rows arriving during the
  // delay do not shift it. With no entries there is no target and no timer, yet m_jump stays set.
  m_jumpTarget = jumpTargetID(m_model->entries(), m_jump->ms);
  if (m_jumpTarget)
    m_jumpTimer->start();
}

void TranscriptList::runPendingJump() {
  if (const std::optional<QString> target = std::exchange(m_jumpTarget, std::nullopt))
    scrollTo(*target, QAbstractItemView::PositionAtTop, Motion::animated);
}

// The view is repainted even when no scroll follows, because the delegate's playing row has
// changed. An unset m_follow counts as off.
void TranscriptList::setPlayingID(const std::optional<QString>& playingID) {
  if (playingID == m_playingID)
    return;
  m_playingID = playingID;
  m_delegate->setPlayingID(playingID);
  m_view->viewport()->update();
  if (m_playingID && m_follow.value_or(false))
    scrollTo(*m_playingID, QAbstractItemView::PositionAtCenter, Motion::animated);
}

// Turning following on catches up with the segment already playing. followChanged() is not emitted
// here, only when the user's scrolling turns following off.
void TranscriptList::setFollow(std::optional<bool> follow) {
  if (follow == m_follow)
    return;
  m_follow = follow;
  if (m_follow.value_or(false) && m_playingID)
    scrollTo(*m_playingID, QAbstractItemView::PositionAtCenter, Motion::animated);
}

void TranscriptList::scrollToLast() {
  const int last = m_model->rowCount() - 1;
  if (last >= 0)
    scrollTo(m_model->row(last).entry.id, QAbstractItemView::PositionAtBottom, Motion::immediate);
}

void TranscriptList::runPendingScroll() {
  if (!m_pendingScroll)
    return;
  if (m_view->isLaidOut()) {
    // The request is moved out first because scrollTo() begins by resetting m_pendingScroll, which
    // would destroy the id it was just given by reference.
    const PendingScroll scroll = *std::exchange(m_pendingScroll, std::nullopt);
    scrollTo(scroll.id, scroll.anchor, scroll.motion);
    return;
  }
  // Meanwhile a row held in place at once (the followed newest at the bottom) stays there as
  // the rows in sight take their new heights, rather than drifting until the last is measured.
  if (m_pendingScroll->motion == Motion::immediate)
    m_view->scrollTo(m_model->indexFor(m_pendingScroll->id), m_pendingScroll->anchor);
}

// Finds the bar's target by letting the view scroll there, then puts the bar back and animates the
// way. From 200 to a row at 950, the bar goes to 950, back to 200, and then runs to 950.
void TranscriptList::scrollTo(const QString& id, QAbstractItemView::ScrollHint anchor, Motion motion) {
  // The newest request replaces a parked one, even if its own id turns out not to be in the model.
  m_pendingScroll.reset();
  const QModelIndex index = m_model->indexFor(id);
  if (!index.isValid())
    return;
  // Until every row is measured, the scroll bar's range and the row's place may change.
  if (!m_view->isLaidOut()) {
    m_pendingScroll = PendingScroll{id, anchor, motion};
    // Lets an immediate scroll hold its row from now on. This cannot recurse, since
    // runPendingScroll() calls back only once the rows are laid out.
    runPendingScroll();
    return;
  }
  QScrollBar* bar = m_view->verticalScrollBar();
  // Stopped before the bar is read, so that an older animation does not go on writing to it.
  m_animation->stop();
  m_scrollingItself = true;
  const int from = bar->value();
  m_view->scrollTo(index, anchor);
  const int to = bar->value();
  // No animation starts in this case, so finished() will not come to clear the flag.
  if (motion == Motion::immediate || from == to) {
    m_scrollingItself = false;
    return;
  }
  bar->setValue(from);
  m_animation->setStartValue(from);
  m_animation->setEndValue(to);
  m_animation->start();
}

// followChanged() is emitted only when following was on, so a run of wheel events reports it once.
void TranscriptList::userScrolled() {
  m_pendingScroll.reset();
  if (m_animation->state() == QAbstractAnimation::Running)
    m_animation->stop();
  m_scrollingItself = false;
  if (m_follow.value_or(false)) {
    m_follow = false;
    Q_EMIT followChanged(false);
  }
}

// Only watches: the base class's answer is returned, so the events still reach the view.
bool TranscriptList::eventFilter(QObject* watched, QEvent* event) {
  // Before the rows take the new size: the newest row followed at the bottom stays there
  // while they are measured again, rather than the top row holding and pushing it out of sight.
  if (watched == m_view->viewport() && event->type() == QEvent::Resize && !m_pendingScroll &&
      followsTheNewest()) {
    // followsTheNewest() is false while the placeholder shows, so there is at least one row here.
    const int last = m_model->rowCount() - 1;
    m_pendingScroll = PendingScroll{m_model->row(last).entry.id, QAbstractItemView::PositionAtBottom,
                                    Motion::immediate};
  }
  if (watched == m_view->viewport() && event->type() == QEvent::Wheel)
    userScrolled();
  else if (watched == m_view && event->type() == QEvent::KeyPress &&
           isScrollKey(static_cast<QKeyEvent*>(event)->key()))
    userScrolled();
  return QWidget::eventFilter(watched, event);
}

std::optional<QString> TranscriptList::idAt(QPoint point) const {
  const QModelIndex index = m_view->indexAt(point);
  if (!index.isValid())
    return std::nullopt;
  return index.data(TranscriptModel::idRole).toString();
}

// Answers from what is in sight, so a row partly scrolled off at the top still counts as the
// first.
std::optional<QString> TranscriptList::firstVisibleID() const {
  if (isShowingPlaceholder())
    return std::nullopt;
  return idAt(QPoint(TranscriptRowDelegate::horizontalMargin, 1));
}

std::optional<QString> TranscriptList::lastVisibleID() const {
  if (isShowingPlaceholder())
    return std::nullopt;
  const QRect area = m_view->viewport()->rect();
  if (std::optional<QString> id = idAt(QPoint(TranscriptRowDelegate::horizontalMargin, area.bottom() - 1)))
    return id;
  // Rows that do not fill the view: the last row, when it is in sight.
  const int last = m_model->rowCount() - 1;
  if (last >= 0 && m_view->visualRect(m_model->index(last)).intersects(area))
    return m_model->row(last).entry.id;
  return std::nullopt;
}

} // namespace tov
