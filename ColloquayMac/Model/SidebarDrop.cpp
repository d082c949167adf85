/*
 * Reads a drag's MIME data into a list of items and decides what dropping them on a project does;
 * the tree model runs items() and then classify() both while hovering and on the drop itself, so
 * the two answers follow the same rules.
 */
#include "ColloquayMac/Model/SidebarDrop.h"

#include "TovStore/Records/MeetingRecord.h"

#include <QMimeData>

#include <algorithm>

namespace tov::SidebarDrop {

QString meetingMimeType() {
  return QStringLiteral("application/x-colloquay-meeting-id");
}

QList<SidebarDropItem> items(const QMimeData& data) {
  QList<SidebarDropItem> dropped;
  for (const QUrl& url : data.urls())
    dropped << SidebarDropItem::file(url);
  if (data.hasFormat(meetingMimeType()))
    dropped << SidebarDropItem::meeting(QString::fromUtf8(data.data(meetingMimeType())));
  return dropped;
}

SidebarDropAction classify(const QList<SidebarDropItem>& items, const QString& projectID,
                           const QList<MeetingRecord>& meetings) {
  SidebarDropAction action;
  bool anyURL = false;
  for (const SidebarDropItem& item : items) {
    if (item.kind != SidebarDropItem::Kind::file)
      continue;
    anyURL = true;
    if (item.url.isLocalFile())
      action.files << item.url;
  }
  // A URL that is not a local file leaves files empty but still ends here, so a web link dragged
  // along with a meeting row does not move the meeting.
  if (!action.files.isEmpty() || anyURL || items.isEmpty())
    return action;
  // Only meeting items are left at this point, so the first one carries an id.
  const QString& id = items.first().meetingID;
  const auto meeting = std::find_if(meetings.begin(), meetings.end(),
                                    [&](const MeetingRecord& m) { return m.id == id; });
  if (meeting != meetings.end() && meeting->projectID != projectID)
    action.meetingID = id;
  return action;
}

} // namespace tov::SidebarDrop
