#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace tov {

struct MeetingRecord;

// What can be dropped on a project in the sidebar: a dragged URL, or a meeting row (its id).
struct SidebarDropItem {
  enum class Kind { file, meeting };

  Kind kind = Kind::file;
  QUrl url;          // file
  QString meetingID; // meeting

  [[nodiscard]] static SidebarDropItem file(QUrl url) { return {Kind::file, std::move(url), {}}; }
  [[nodiscard]] static SidebarDropItem meeting(QString id) {
    return {Kind::meeting, {}, std::move(id)};
  }
  friend bool operator==(const SidebarDropItem&, const SidebarDropItem&) = default;
};

// What a drop on a project does: import files, or offer to move a meeting; neither refuses it.
struct SidebarDropAction {
  QList<QUrl> files;
  std::optional<QString> meetingID;

  [[nodiscard]] bool isAccepted() const { return !files.isEmpty() || meetingID.has_value(); }
  friend bool operator==(const SidebarDropAction&, const SidebarDropAction&) = default;
};

namespace SidebarDrop {

// The MIME type of a meeting row dragged inside the sidebar; its data is the meeting's id
// in UTF-8.
[[nodiscard]] QString meetingMimeType();

// The dropped items: each URL as a file item, then a dragged meeting row's id.
[[nodiscard]] QList<SidebarDropItem> items(const QMimeData& data);

// In this order: the file URLs among the items (in their order) when there is one; nothing
// when any item is a URL; the first item's meeting when it is in `meetings` and lies in
// another project than `projectID`; else nothing.
[[nodiscard]] SidebarDropAction classify(const QList<SidebarDropItem>& items,
                                         const QString& projectID,
                                         const QList<MeetingRecord>& meetings);

} // namespace SidebarDrop
} // namespace tov
