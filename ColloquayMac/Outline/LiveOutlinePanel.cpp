/*
 * Shows a meeting's outline while it is being recorded: a status line above the topic list or its
 * placeholder. The owner pushes in snapshots and outlines; each is kept as the latest value and
 * the affected parts are worked out again from it. The status also depends on the clock and the
 * model's outline activity, so a timer and a signal refresh it between pushes. Clicked topics pass
 * straight through as jumpRequested.
 */
#include "ColloquayMac/Outline/LiveOutlinePanel.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Outline/OutlineViewParts.h"
#include "ColloquayMac/Outline/OutlineStatusText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Outline/OutlineSelector.h"
#include "TovEngine/OutlineSourceLoader.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tov {

LiveOutlinePanel::LiveOutlinePanel(AppModel& model, const QString& meetingID, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(meetingID) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  auto* title = new QLabel(tr("实时大纲"), this);
  title->setObjectName(QStringLiteral("liveOutlineTitle"));
  title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  layout->addWidget(title);
  m_status = plainLabel(QString(), this);
  m_status->setObjectName(QStringLiteral("liveOutlineStatus"));
  m_status->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The application palette's secondary text, so the line follows the appearance.
  m_status->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(m_status);
  m_list = new OutlineListView(true, this);
  connect(m_list, &OutlineListView::topicSelected, this, &LiveOutlinePanel::jumpRequested);
  layout->addWidget(m_list, 1);
  QLabel* placeholderTitle = nullptr;
  m_placeholder = makeOutlinePlaceholder(this, &placeholderTitle);
  placeholderTitle->setText(tr("话题会随讨论逐步出现"));
  layout->addWidget(m_placeholder, 1);

  // The retry minutes count down with the clock, not only with new values.
  m_tick = new QTimer(this);
  m_tick->setInterval(statusInterval);
  connect(m_tick, &QTimer::timeout, this, &LiveOutlinePanel::refreshStatus);
  m_tick->start();
  connect(&model, &AppModel::outlineActivityChanged, this, &LiveOutlinePanel::refreshStatus);
  // Puts the panel into its state for no snapshot and no outline, so it is consistent before the
  // first setter call.
  refreshStatus();
  refreshTopics();
}

LiveOutlinePanel::~LiveOutlinePanel() = default;

// Only the status depends on the snapshot; the topics come from the outline alone and are left as
// they are.
void LiveOutlinePanel::setSnapshot(const std::optional<MeetingSnapshot>& snapshot) {
  m_snapshot = snapshot;
  refreshStatus();
}

void LiveOutlinePanel::setOutline(const std::optional<StoredOutline>& outline) {
  m_outline = outline;
  refreshStatus();
  refreshTopics();
}

std::optional<QString> LiveOutlinePanel::statusText() const {
  // isHidden() reads the label's own flag, so the answer is right even while the panel itself is
  // not on screen.
  if (m_status->isHidden())
    return std::nullopt;
  return m_status->text();
}

void LiveOutlinePanel::refreshStatus() {
  // Without a snapshot there are no segments, and without an outline no segment counts as
  // processed.
  const QList<OutlineSegment> segments =
      m_snapshot ? OutlineSourceLoader::segments(*m_snapshot) : QList<OutlineSegment>();
  const OutlineCoverage coverage = OutlineSelector::coverage(
      segments, m_outline ? m_outline->state.processedSegmentIDs : QSet<QString>());
  const std::optional<OutlineActivity> activity = meetingOutlineActivity(m_model, m_meetingID);
  const std::optional<QString> text = outlineStatusText(coverage.covered, coverage.total, activity,
                                                        m_outline, QDateTime::currentDateTimeUtc());
  // No text hides the label, so the layout gives its space to the topics.
  m_status->setText(text.value_or(QString()));
  m_status->setHidden(!text);
}

void LiveOutlinePanel::refreshTopics() {
  showTopicsOrPlaceholder(*m_list, *m_placeholder, m_outline);
}

} // namespace tov
