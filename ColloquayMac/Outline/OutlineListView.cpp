/*
 * Shows outline topics as clickable rows in a scroll area and can follow the newest one.
 * setNodes() replaces all rows; when the list follows and the number of topics changed, it then
 * scrolls to the end and marks the last topic for a few seconds. The mark is kept as an id, not a
 * row pointer, because rows are destroyed at each rebuild, also when the appearance changes.
 * Clicks reach the list through an event filter on the rows, which turns them into topicSelected.
 */
#include "ColloquayMac/Outline/OutlineListView.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/ClockText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tov {

namespace {

using namespace std::chrono_literals;

constexpr auto fadeDuration = 600ms;
constexpr double markOpacity = 1.0;

// One topic: it paints the mark behind its content, fading it out when the mark ends.
class TopicRow final : public QWidget {
public:
  // A topic without an anchor time gets no time label and keeps the arrow cursor, matching
  // eventFilter(), which emits nothing for it.
  explicit TopicRow(const OutlineNode& node, QWidget* parent) : QWidget(parent), m_node(node) {
    setObjectName(QStringLiteral("outlineTopic"));
    setCursor(node.anchorMs ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* layout = new QVBoxLayout(this);
    // Each row carries 6 pixels above and below its content, as the rows' layout has no spacing of
    // its own; the mark and the clickable area therefore meet without gaps.
    layout->setContentsMargins(8, 2 + 4, 8, 2 + 4);
    layout->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    if (node.anchorMs) {
      auto* time = new QLabel(clockText(*node.anchorMs), this);
      time->setObjectName(QStringLiteral("topicTime"));
      time->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
      QPalette colours = time->palette();
      colours.setColor(QPalette::WindowText, ColloquayTheme::current(ColloquayTheme::Color::accent));
      time->setPalette(colours);
      line->addWidget(time, 0, Qt::AlignBaseline);
    }
    // A model's topic or point may run to any length: a row lays out a bounded part of it.
    QWidget* title = wrappedPlainText(boundedRowText(node.title), this);
    title->setObjectName(QStringLiteral("topicTitle"));
    title->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::body, QFont::DemiBold));
    line->addWidget(title, 1, Qt::AlignBaseline);
    layout->addLayout(line);
    for (const QString& point : node.children) {
      // The bullet is added after bounding, so it does not count towards the limit on the point's
      // length.
      QWidget* label = wrappedPlainText(QStringLiteral("· ") + boundedRowText(point), this);
      label->setObjectName(QStringLiteral("topicPoint"));
      label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::callout));
      label->setForegroundRole(QPalette::PlaceholderText);
      if (qobject_cast<WrappingText*>(label)) {
        // A text view draws in the text colour, not the foreground role.
        QPalette colours = label->palette();
        colours.setColor(QPalette::Text, colours.color(QPalette::PlaceholderText));
        label->setPalette(colours);
      }
      layout->addWidget(label);
    }
    // Clicks anywhere in the row reach the row.
    for (QWidget* text : findChildren<QWidget*>())
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  const OutlineNode& node() const { return m_node; }

  void setMarkOpacity(double opacity) {
    m_opacity = opacity;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    ColloquayTheme::paintCurrentItem(painter, rect(), m_opacity);
  }

private:
  // A copy, so the row does not depend on the list's nodes, which setNodes() replaces before the
  // old rows are deleted.
  OutlineNode m_node;
  double m_opacity = 0;
};

} // namespace

OutlineListView::OutlineListView(bool followLatest, QWidget* parent)
    : QWidget(parent), m_followLatest(followLatest) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_area = new QScrollArea(this);
  m_area->setObjectName(QStringLiteral("outlineList"));
  m_area->setWidgetResizable(true);
  m_area->setFrameShape(QFrame::NoFrame);
  m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(m_area);
  m_rows = new QVBoxLayout(content);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(0);
  // The stretch stays the last item and pushes a short list to the top; rebuildRows() inserts
  // before it.
  m_rows->addStretch();
  m_area->setWidget(content);
  layout->addWidget(m_area);
  // The times carry the theme's accent of the appearance they were drawn in.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &OutlineListView::rebuildRows);
}

OutlineListView::~OutlineListView() = default;

void OutlineListView::setNodes(const QList<OutlineNode>& nodes) {
  // The first nodes after construction or clear() do not count as a change, so opening an existing
  // outline neither scrolls nor marks. Later, going from 3 topics to 4 does, as does a drop to 2;
  // new texts with the same count only redraw the rows.
  const bool countChanged = m_shown && nodes.size() != m_nodes.size();
  m_shown = true;
  m_nodes = nodes;
  rebuildRows();
  if (countChanged && m_followLatest && !m_nodes.isEmpty())
    followNewest();
}

// The next setNodes() counts as a first showing again. With the mark's id gone, a timer still
// running for it finds no match and does nothing.
void OutlineListView::clear() {
  m_shown = false;
  m_nodes.clear();
  m_highlightedID.reset();
  rebuildRows();
}

// The cast holds because rebuildRows() puts only TopicRow objects in the list. Callers must accept
// null, as a marked topic may be missing from newer nodes.
QWidget* OutlineListView::rowFor(const QString& id) const {
  for (QWidget* row : m_rowWidgets)
    if (static_cast<TopicRow*>(row)->node().id == id)
      return row;
  return nullptr;
}

void OutlineListView::rebuildRows() {
  // The rows are deleted at once, along with any fade running on them, so no row pointer may be
  // kept across this call.
  qDeleteAll(m_rowWidgets);
  m_rowWidgets.clear();
  for (const OutlineNode& node : m_nodes) {
    auto* row = new TopicRow(node, m_area->widget());
    row->installEventFilter(this);
    // Carries a mark that is still running over to the new row for the same topic; its timer was
    // started earlier and is not extended.
    if (m_highlightedID == node.id)
      row->setMarkOpacity(markOpacity);
    // The index before the last item keeps the stretch at the end: with the stretch alone the
    // count is 1 and the first row goes to 0.
    m_rows->insertWidget(m_rows->count() - 1, row);
    m_rowWidgets.append(row);
  }
}

// Needs at least one node, which setNodes() checks.
void OutlineListView::followNewest() {
  const QString newest = m_nodes.last().id;
  // Scroll once the new rows are laid out, so the last one's bottom meets the list's bottom.
  QTimer::singleShot(0, this, [this] {
    // The rows' layout and the scroll area's range follow from posted layout requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = m_area->verticalScrollBar();
    auto* scroll = new QPropertyAnimation(bar, "value", this);
    scroll->setDuration(250);
    scroll->setStartValue(bar->value());
    // Read only after the layout requests are delivered; before that the maximum would still
    // describe the old rows.
    scroll->setEndValue(bar->maximum());
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
  });
  // The mark needs only the row, which already exists, so it does not wait for the scroll.
  mark(newest);
}

void OutlineListView::mark(const std::optional<QString>& id) {
  // Only one topic is marked at a time: the previous one loses its mark at once, without a fade.
  if (m_highlightedID && m_highlightedID != id)
    if (auto* row = static_cast<TopicRow*>(rowFor(*m_highlightedID)))
      row->setMarkOpacity(0);
  m_highlightedID = id;
  if (!id)
    return;
  if (auto* row = static_cast<TopicRow*>(rowFor(*id)))
    row->setMarkOpacity(markOpacity);
  // Each mark runs its own five seconds; a newer mark makes this one do nothing.
  // Precise: a coarse timer may end a mark up to 5 % early.
  QTimer::singleShot(markDuration, Qt::PreciseTimer, this, [this, marked = *id] {
    // Suppose A is marked at 0 s and B at 3 s. A's timer fires at 5 s, finds B and returns; B's
    // own timer ends its mark at 8 s.
    if (m_highlightedID != marked)
      return;
    // Cleared before the fade starts, so a rebuild during the fade creates the row unmarked and
    // does not bring the mark back at full strength.
    m_highlightedID.reset();
    auto* row = static_cast<TopicRow*>(rowFor(marked));
    if (!row)
      return;
    // Owned by the row, so the animation cannot outlive the widget its callback paints.
    auto* fade = new QVariantAnimation(row);
    fade->setDuration(int(fadeDuration.count()));
    fade->setStartValue(markOpacity);
    fade->setEndValue(0.0);
    // Falls quickly and then slowly: halfway through, at 300 ms, the opacity is already down to
    // 0.125.
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, row,
            [row](const QVariant& value) { static_cast<TopicRow*>(row)->setMarkOpacity(value.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

bool OutlineListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* row = dynamic_cast<TopicRow*>(watched);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt sends the release to the row that was pressed even if the pointer has left it, so the
    // position test lets the user cancel a click by dragging away.
    if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
      if (row->node().anchorMs)
        Q_EMIT topicSelected(*row->node().anchorMs);
      // The release is consumed even when the topic has no time to jump to.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace tov
