/*
 * Keeps the same three child widgets and only switches their text and visibility; a new source and
 * a changed meeting list both end in refresh(), which looks the id up in the model again.
 */
#include "ColloquayMac/Library/SourceMeetingLabel.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tov {

SourceMeetingLabel::SourceMeetingLabel(AppModel& model, std::optional<QString> meetingID,
                                       QString timeText, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(std::move(meetingID)),
      m_timeText(std::move(timeText)) {
  setObjectName(QStringLiteral("sourceMeetingLabel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  m_link = makeLinkButton(QString());
  m_link->setObjectName(QStringLiteral("sourceMeetingLink"));
  m_deleted = makeSecondaryLabel(localized("（已删除的会议）"));
  m_deleted->setObjectName(QStringLiteral("deletedMeeting"));
  m_time = makeSecondaryLabel(QString());
  m_time->setObjectName(QStringLiteral("sourceTime"));
  row->addWidget(m_link);
  row->addWidget(m_deleted);
  row->addWidget(m_time);
  connect(m_link, &QPushButton::clicked, this, [this] {
    // Read at the time of the click, so this one connection stays right after setSource.
    if (m_meetingID)
      m_model.setSidebarSelections({SidebarItem::meeting(*m_meetingID)});
  });
  connect(&m_model, &AppModel::meetingsChanged, this, [this] { refresh(); });
  refresh();
}

SourceMeetingLabel::~SourceMeetingLabel() = default;

void SourceMeetingLabel::setSource(std::optional<QString> meetingID, QString timeText) {
  if (meetingID == m_meetingID && timeText == m_timeText)
    return;
  m_meetingID = std::move(meetingID);
  m_timeText = std::move(timeText);
  refresh();
}

void SourceMeetingLabel::refresh() {
  // Without an id the whole widget is hidden and its children keep their old state; the return
  // also guards the dereference below.
  setVisible(m_meetingID.has_value());
  if (!m_meetingID)
    return;
  std::optional<QString> title;
  for (const MeetingRecord& meeting : m_model.meetings())
    if (meeting.id == *m_meetingID) {
      title = meeting.title;
      break;
    }
  // The link and the deleted note exclude each other. Being found is what counts, not the text: a
  // listed meeting with an empty title still shows the link.
  m_link->setVisible(title.has_value());
  m_link->setText(verbatimTitle(title.value_or(QString())));
  m_deleted->setVisible(!title);
  m_time->setVisible(!m_timeText.isEmpty());
  m_time->setText(m_timeText);
}

} // namespace tov
