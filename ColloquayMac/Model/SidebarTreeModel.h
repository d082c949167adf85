#pragma once

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/LibraryKind.h"
#include "ColloquayMac/Model/SidebarDrop.h"
#include "ColloquayMac/Model/SidebarItem.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tov {

// The sidebar's tree: one row per project; under it the project's library group ("资料库",
// with one entry per LibraryKind) while libraries are shown, then the project's meetings in
// the order of the meeting list. Every update is applied by id (rows removed, inserted,
// moved, changed), never by a reset, so a view keeps its selection, expansion and scrolling
// across store updates. Only library entries and meetings can be selected; meetings can be
// dragged (SidebarDrop::meetingMimeType()), and a project row takes drops. Main thread.
class SidebarTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum class RowKind { project, libraryGroup, libraryEntry, meeting };
  enum Role {
    rowKindRole = Qt::UserRole + 1, // int of RowKind
    idRole,                         // project id, meeting id
    projectIDRole,                  // the project the row belongs to
    isSystemProjectRole,            // project rows
    libraryKindRole,                // entries: int of LibraryKind
    countRole,                      // entries: the project's count of that kind (0 without)
    captionRole,                    // meetings: time summary and status
    importedRole,                   // meetings: came from a file
    noteBadgeRole,                  // meetings: int of NoteBadge, or nothing
    pendingCountRole,               // meetings: knowledge awaiting review, above 0, or nothing
  };

  explicit SidebarTreeModel(QObject* parent = nullptr);
  ~SidebarTreeModel() override;

  // The store's lists and the model's maps as AppModel holds them.
  void setProjects(const QList<ProjectRecord>& projects);
  void setMeetings(const QList<MeetingRecord>& meetings);
  void setLibraryCounts(const LibraryCountsMap& counts);
  void setNoteBadges(const NoteBadgeMap& badges);
  void setPendingCounts(const PendingCountMap& counts);
  // Whether a language-model service kind exists: the library groups and the badges are
  // shown only then.
  void setLibrariesShown(bool shown);
  [[nodiscard]] bool librariesShown() const { return m_librariesShown; }

  [[nodiscard]] const QList<MeetingRecord>& meetings() const { return m_meetings; }
  [[nodiscard]] RowKind rowKind(const QModelIndex& index) const;
  // The project of a project row, or of the project an entry or meeting lies in.
  [[nodiscard]] const ProjectRecord* project(const QModelIndex& index) const;
  [[nodiscard]] const MeetingRecord* meeting(const QModelIndex& index) const;
  // The selection value of an entry or meeting row; none for projects and groups.
  [[nodiscard]] std::optional<SidebarItem> item(const QModelIndex& index) const;
  // Invalid when not shown.
  [[nodiscard]] QModelIndex indexOf(const SidebarItem& item) const;
  [[nodiscard]] QModelIndex projectIndex(const QString& projectID) const;
  [[nodiscard]] QModelIndex libraryGroupIndex(const QString& projectID) const;

  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  [[nodiscard]] QStringList mimeTypes() const override;
  // The first dragged meeting's id.
  [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;
  [[nodiscard]] Qt::DropActions supportedDragActions() const override;
  [[nodiscard]] Qt::DropActions supportedDropActions() const override;
  [[nodiscard]] bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) const override;
  // A drop on a project row, classified by SidebarDrop::classify; an accepted one is
  // announced with dropAccepted.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

Q_SIGNALS:
  void dropAccepted(const QString& projectID, const tov::SidebarDropAction& action);

private:
  struct ProjectNode;
  struct Tag;
  struct ProjectRow;
  class TopAccess;
  class MeetingAccess;

  [[nodiscard]] int projectRow(const QString& projectID) const;
  [[nodiscard]] ProjectNode* node(const QString& projectID) const;
  // The project node an index lies in (any kind), and its kind.
  [[nodiscard]] ProjectNode* owner(const QModelIndex& index) const;
  void applyMeetings();
  void announceMeetings(const QSet<QString>& meetingIDs);

  QList<ProjectRow> m_projects;
  QList<MeetingRecord> m_meetings;
  QHash<QString, QString> m_projectOfMeeting;
  LibraryCountsMap m_libraryCounts;
  NoteBadgeMap m_noteBadges;
  PendingCountMap m_pendingCounts;
  bool m_librariesShown = false;
  // Nodes of removed projects live until the next update: the view may still ask about
  // indexes under them while the removal is announced.
  std::vector<std::shared_ptr<ProjectNode>> m_removed;
};

} // namespace tov
