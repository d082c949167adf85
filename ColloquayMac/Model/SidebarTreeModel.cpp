/*
 * Presents projects, their library groups and their meetings as a Qt item model and announces row
 * changes as new lists arrive. Project rows carry a null internal pointer; deeper rows point to a
 * Tag inside a heap-held ProjectNode, from which owner() and rowKind() work out where an index
 * lies. setProjects() and setMeetings() both end in applyMeetings(), so either list may arrive
 * first. TopAccess and MeetingAccess turn list differences into Qt's begin and end calls, while
 * counts and badges only send dataChanged. An accepted drop is emitted for a listener to act on.
 */
#include "ColloquayMac/Model/SidebarTreeModel.h"

#include "ColloquayMac/Model/KeyedRowChanges.h"
#include "ColloquayMac/Model/MeetingRowText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QMimeData>

#include <array>

namespace tov {
namespace {

// The position here is the entry's row below the group. indexOf() takes the enum's integer value
// as the row instead, so this order must match the enum's values.
constexpr std::array libraryKinds{LibraryKind::people, LibraryKind::todos, LibraryKind::cards,
                                  LibraryKind::vocabulary};

int countOf(const LibraryCounts& counts, LibraryKind kind) {
  switch (kind) {
  case LibraryKind::people:
    return counts.people;
  case LibraryKind::todos:
    return counts.openTodos;
  case LibraryKind::cards:
    return counts.cards;
  case LibraryKind::vocabulary:
    return counts.vocabulary;
  }
  return 0;
}

// The keys whose value differs between two maps, those in only one of them included.
template <typename Map>
QSet<QString> changedKeys(const Map& before, const Map& after) {
  // With before {a:1, b:2} and after {b:3, c:4}, the first loop adds b (differs) and c (new), the
  // second adds a (gone).
  QSet<QString> changed;
  for (auto it = after.begin(); it != after.end(); ++it) {
    const auto old = before.constFind(it.key());
    if (old == before.constEnd() || !(*old == it.value()))
      changed.insert(it.key());
  }
  for (auto it = before.begin(); it != before.end(); ++it)
    if (!after.contains(it.key()))
      changed.insert(it.key());
  return changed;
}

} // namespace

// The internal pointer of a row below a project: which project, and whether the row is a
// child of the project (group or meeting) or an entry of its library group.
struct SidebarTreeModel::Tag {
  ProjectNode* node;
  bool isEntry;
};

struct SidebarTreeModel::ProjectNode {
  // Both tags store this node's address and indexes store the tags' addresses, so a node must stay
  // where it was allocated; it is shared by pointer, not copied or moved.
  ProjectNode() : children{this, false}, entries{this, true} {}
  ProjectRecord project;
  QList<MeetingRecord> meetings;
  bool hasGroup = false; // the library group is row 0
  // Added to a position in meetings to get a row, subtracted to get back: with the group shown,
  // meetings[2] is row 3.
  [[nodiscard]] int meetingOffset() const { return hasGroup ? 1 : 0; }
  Tag children;
  Tag entries;
};

struct SidebarTreeModel::ProjectRow {
  ProjectRecord project;
  std::shared_ptr<ProjectNode> node;
  friend bool operator==(const ProjectRow& a, const ProjectRow& b) { return a.project == b.project; }
};

class SidebarTreeModel::TopAccess {
public:
  explicit TopAccess(SidebarTreeModel& model) : m_model(model) {}
  void beginRemove(int first, int last) {
    for (int i = first; i <= last; ++i)
      m_model.m_removed.push_back(m_model.m_projects[i].node);
    m_model.beginRemoveRows({}, first, last);
  }
  void endRemove() { m_model.endRemoveRows(); }
  void beginInsert(int first, int last) { m_model.beginInsertRows({}, first, last); }
  void endInsert() { m_model.endInsertRows(); }
  // The target follows Qt's rule for beginMoveRows: the row before which the moved one lands,
  // counted before it leaves. Moving row 0 down by one therefore passes 2, not 1.
  void beginMove(int from, int to) { m_model.beginMoveRows({}, from, from, {}, to); }
  void endMove() { m_model.endMoveRows(); }
  void beginReorder() { Q_EMIT m_model.layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint); }
  void endReorder(int first, const std::vector<int>& order) {
    // The rows below a project follow it by its node.
    const QModelIndexList before = m_model.persistentIndexList();
    // Persistent indexes must be remapped between the two layout signals; a view's selection and
    // expansion hang on them and would otherwise stay at the old row numbers, which now hold other
    // projects.
    m_model.changePersistentIndexList(
        before, keyed::reordered(before, {}, first, order,
                                 [this](int row, int column) { return m_model.index(row, column); }));
    Q_EMIT m_model.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
  void changed(int first, int last) {
    // data() reads the record from the node, so the copy there is refreshed before dataChanged
    // makes the view ask again.
    for (int row = first; row <= last; ++row)
      m_model.m_projects[row].node->project = m_model.m_projects[row].project;
    Q_EMIT m_model.dataChanged(m_model.index(first, 0), m_model.index(last, 0));
  }

private:
  SidebarTreeModel& m_model;
};

// Meeting rows of one project sit after its library group, when it is shown.
class SidebarTreeModel::MeetingAccess {
public:
  MeetingAccess(SidebarTreeModel& model, const QModelIndex& parent, const ProjectNode& node)
      : m_model(model), m_parent(parent), m_offset(node.meetingOffset()) {}
  void beginRemove(int first, int last) {
    m_model.beginRemoveRows(m_parent, first + m_offset, last + m_offset);
  }
  void endRemove() { m_model.endRemoveRows(); }
  void beginInsert(int first, int last) {
    m_model.beginInsertRows(m_parent, first + m_offset, last + m_offset);
  }
  void endInsert() { m_model.endInsertRows(); }
  void beginMove(int from, int to) {
    m_model.beginMoveRows(m_parent, from + m_offset, from + m_offset, m_parent, to + m_offset);
  }
  void endMove() { m_model.endMoveRows(); }
  void beginReorder() {
    Q_EMIT m_model.layoutAboutToBeChanged({m_parent}, QAbstractItemModel::VerticalSortHint);
  }
  void endReorder(int first, const std::vector<int>& order) {
    const QModelIndexList before = m_model.persistentIndexList();
    m_model.changePersistentIndexList(
        before, keyed::reordered(before, m_parent, first + m_offset, order, [this](int row, int column) {
          return m_model.index(row, column, m_parent);
        }));
    Q_EMIT m_model.layoutChanged({m_parent}, QAbstractItemModel::VerticalSortHint);
  }
  void changed(int first, int last) {
    Q_EMIT m_model.dataChanged(m_model.index(first + m_offset, 0, m_parent),
                               m_model.index(last + m_offset, 0, m_parent));
  }

private:
  SidebarTreeModel& m_model;
  QPersistentModelIndex m_parent;
  int m_offset;
};

SidebarTreeModel::SidebarTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

SidebarTreeModel::~SidebarTreeModel() = default;

void SidebarTreeModel::setProjects(const QList<ProjectRecord>& projects) {
  // Frees the nodes removed by the previous update; its endRemoveRows() has run by now, so Qt has
  // already invalidated the persistent indexes to them.
  m_removed.clear();
  QList<ProjectRow> wanted;
  wanted.reserve(projects.size());
  for (const ProjectRecord& project : projects) {
    ProjectNode* existing = node(project.id);
    std::shared_ptr<ProjectNode> kept;
    if (existing) {
      // The existing node is carried over, so tag addresses in the view's indexes stay valid and
      // its meetings need not be inserted again. Its record stays the old one until
      // TopAccess::changed() copies the new one in.
      kept = m_projects[projectRow(project.id)].node;
    } else {
      kept = std::make_shared<ProjectNode>();
      kept->project = project;
      // Set before the row is inserted: a new project arrives with its group already counted by
      // rowCount(), so no separate insertion is announced. Its meetings start empty and are
      // inserted by applyMeetings() below.
      kept->hasGroup = m_librariesShown;
    }
    wanted.push_back({project, std::move(kept)});
  }
  TopAccess access(*this);
  applyKeyedRowChanges(m_projects, std::move(wanted),
                       [](const ProjectRow& row) -> const QString& { return row.project.id; }, access);
  // A new project's meetings may have arrived before it.
  applyMeetings();
}

void SidebarTreeModel::setMeetings(const QList<MeetingRecord>& meetings) {
  m_removed.clear();
  m_meetings = meetings;
  applyMeetings();
}

void SidebarTreeModel::applyMeetings() {
  QHash<QString, QList<MeetingRecord>> byProject;
  m_projectOfMeeting.clear();
  m_projectOfMeeting.reserve(m_meetings.size());
  for (const MeetingRecord& meeting : m_meetings) {
    // Appending keeps the order of the whole list within each project: A1, B1, A2 gives project A
    // the rows A1, A2. A meeting whose project is not in the tree gets no row, but stays in
    // m_meetings for a later setProjects().
    byProject[meeting.projectID].append(meeting);
    m_projectOfMeeting.insert(meeting.id, meeting.projectID);
  }
  for (int row = 0; row < m_projects.size(); ++row) {
    ProjectNode& project = *m_projects[row].node;
    MeetingAccess access(*this, index(row, 0), project);
    // value() gives an empty list for a project without meetings, which takes away the rows it
    // had. A meeting that changes project is handled in two separate lists, as a removal and an
    // insertion, not as a move.
    applyKeyedRowChanges(project.meetings, byProject.value(project.project.id),
                         [](const MeetingRecord& meeting) -> const QString& { return meeting.id; }, access);
  }
}

void SidebarTreeModel::setLibraryCounts(const LibraryCountsMap& counts) {
  if (counts == m_libraryCounts)
    return;
  const LibraryCountsMap old = std::exchange(m_libraryCounts, counts);
  if (!m_librariesShown)
    return;
  for (const ProjectRow& row : m_projects) {
    const QString& id = row.project.id;
    // value() returns a default for a missing id, so an absent entry and one with default counts
    // look equal; contains() tells them apart.
    if (old.value(id) == counts.value(id) && old.contains(id) == counts.contains(id))
      continue;
    const QModelIndex group = libraryGroupIndex(id);
    Q_EMIT dataChanged(index(0, 0, group), index(rowCount(group) - 1, 0, group));
  }
}

void SidebarTreeModel::setNoteBadges(const NoteBadgeMap& badges) {
  if (badges == m_noteBadges)
    return;
  const QSet<QString> changed = changedKeys(m_noteBadges, badges);
  m_noteBadges = badges;
  announceMeetings(changed);
}

void SidebarTreeModel::setPendingCounts(const PendingCountMap& counts) {
  if (counts == m_pendingCounts)
    return;
  const QSet<QString> changed = changedKeys(m_pendingCounts, counts);
  m_pendingCounts = counts;
  announceMeetings(changed);
}

void SidebarTreeModel::announceMeetings(const QSet<QString>& meetingIDs) {
  // While libraries are hidden, data() returns no badges, so nothing visible has changed;
  // setLibrariesShown() refreshes the meeting rows when they appear.
  if (!m_librariesShown)
    return;
  for (const QString& id : meetingIDs) {
    const QModelIndex at = indexOf(SidebarItem::meeting(id));
    if (at.isValid())
      Q_EMIT dataChanged(at, at);
  }
}

void SidebarTreeModel::setLibrariesShown(bool shown) {
  if (shown == m_librariesShown)
    return;
  // Set ahead of the loop so that data() already answers for the new badge state. The row
  // structure hangs on each node's hasGroup instead, which flips one project at a time.
  m_librariesShown = shown;
  for (int row = 0; row < m_projects.size(); ++row) {
    ProjectNode& project = *m_projects[row].node;
    const QModelIndex parent = index(row, 0);
    if (shown)
      beginInsertRows(parent, 0, 0);
    else
      beginRemoveRows(parent, 0, 0);
    // Changed between begin and end because rowCount() reads it, and Qt needs the old count at
    // begin and the new one at end. With three meetings, showing the group takes the project from
    // 3 rows to 4.
    project.hasGroup = shown;
    if (shown)
      endInsertRows();
    else
      endRemoveRows();
    // The badges appear or go with the groups.
    const int count = rowCount(parent);
    // Three meetings are rows 1 to 3 after showing and 0 to 2 after hiding. A project without
    // meetings fails the test, which avoids announcing an empty range.
    if (count > project.meetingOffset())
      Q_EMIT dataChanged(index(project.meetingOffset(), 0, parent), index(count - 1, 0, parent));
  }
}

int SidebarTreeModel::projectRow(const QString& projectID) const {
  for (int row = 0; row < m_projects.size(); ++row)
    if (m_projects[row].project.id == projectID)
      return row;
  return -1;
}

SidebarTreeModel::ProjectNode* SidebarTreeModel::node(const QString& projectID) const {
  const int row = projectRow(projectID);
  return row < 0 ? nullptr : m_projects[row].node.get();
}

SidebarTreeModel::ProjectNode* SidebarTreeModel::owner(const QModelIndex& index) const {
  if (!index.isValid())
    return nullptr;
  // A null internal pointer marks a project row, whose row number finds the node. Deeper indexes
  // find it through their tag and so do not depend on the order of m_projects.
  if (!index.internalPointer())
    return index.row() < m_projects.size() ? m_projects[index.row()].node.get() : nullptr;
  return static_cast<Tag*>(index.internalPointer())->node;
}

SidebarTreeModel::RowKind SidebarTreeModel::rowKind(const QModelIndex& index) const {
  // An invalid index also has a null pointer and would be reported as a project, so callers test
  // isValid() first.
  if (!index.internalPointer())
    return RowKind::project;
  const Tag* tag = static_cast<Tag*>(index.internalPointer());
  if (tag->isEntry)
    return RowKind::libraryEntry;
  // The group and the meetings share the node's children tag; only the row number separates them,
  // row 0 being the group when the offset is 1.
  return index.row() < tag->node->meetingOffset() ? RowKind::libraryGroup : RowKind::meeting;
}

const ProjectRecord* SidebarTreeModel::project(const QModelIndex& index) const {
  const ProjectNode* found = owner(index);
  return found ? &found->project : nullptr;
}

const MeetingRecord* SidebarTreeModel::meeting(const QModelIndex& index) const {
  if (!index.isValid() || rowKind(index) != RowKind::meeting)
    return nullptr;
  const ProjectNode* found = owner(index);
  const int at = index.row() - found->meetingOffset();
  return at < found->meetings.size() ? &found->meetings[at] : nullptr;
}

std::optional<SidebarItem> SidebarTreeModel::item(const QModelIndex& index) const {
  if (!index.isValid())
    return std::nullopt;
  switch (rowKind(index)) {
  case RowKind::project:
  case RowKind::libraryGroup:
    return std::nullopt;
  case RowKind::libraryEntry:
    return SidebarItem::library(owner(index)->project.id, libraryKinds[index.row()]);
  case RowKind::meeting:
    if (const MeetingRecord* found = meeting(index))
      return SidebarItem::meeting(found->id);
    return std::nullopt;
  }
  return std::nullopt;
}

QModelIndex SidebarTreeModel::projectIndex(const QString& projectID) const {
  const int row = projectRow(projectID);
  return row < 0 ? QModelIndex() : index(row, 0);
}

QModelIndex SidebarTreeModel::libraryGroupIndex(const QString& projectID) const {
  const QModelIndex parent = projectIndex(projectID);
  return parent.isValid() && owner(parent)->hasGroup ? index(0, 0, parent) : QModelIndex();
}

QModelIndex SidebarTreeModel::indexOf(const SidebarItem& item) const {
  if (const auto projectID = item.projectID()) {
    const QModelIndex group = libraryGroupIndex(*projectID);
    return group.isValid() ? index(static_cast<int>(*item.libraryKind()), 0, group) : QModelIndex();
  }
  const QString meetingID = *item.meetingID();
  // The map narrows the search to one project's list. It also holds meetings whose project has no
  // row, hence the check on projectRow() that follows.
  const auto projectID = m_projectOfMeeting.constFind(meetingID);
  if (projectID == m_projectOfMeeting.constEnd())
    return {};
  const int row = projectRow(*projectID);
  if (row < 0)
    return {};
  const QList<MeetingRecord>& meetings = m_projects[row].node->meetings;
  for (int i = 0; i < meetings.size(); ++i)
    if (meetings[i].id == meetingID)
      return index(i + m_projects[row].node->meetingOffset(), 0, index(row, 0));
  return {};
}

QModelIndex SidebarTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0 || row >= rowCount(parent))
    return {};
  if (!parent.isValid())
    return createIndex(row, 0, nullptr);
  ProjectNode* found = owner(parent);
  switch (rowKind(parent)) {
  case RowKind::project:
    // The tag depends on the parent's kind: children below a project, entries below a group.
    // rowKind() and parent() rely on this choice later.
    return createIndex(row, 0, &found->children);
  case RowKind::libraryGroup:
    return createIndex(row, 0, &found->entries);
  case RowKind::libraryEntry:
  case RowKind::meeting:
    return {};
  }
  return {};
}

QModelIndex SidebarTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || !child.internalPointer())
    return {};
  const Tag* tag = static_cast<Tag*>(child.internalPointer());
  // The group is at row 0 whenever it exists, so no search is needed.
  if (tag->isEntry)
    return createIndex(0, 0, &tag->node->children);
  // Looked up by id each time, since a project can change rows while the tag stays the same. An
  // index under a removed project finds no row and gets an invalid parent.
  const int row = projectRow(tag->node->project.id);
  return row < 0 ? QModelIndex() : createIndex(row, 0, nullptr);
}

int SidebarTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid())
    return static_cast<int>(m_projects.size());
  switch (rowKind(parent)) {
  case RowKind::project:
    return owner(parent)->meetingOffset() + static_cast<int>(owner(parent)->meetings.size());
  case RowKind::libraryGroup:
    return static_cast<int>(libraryKinds.size());
  case RowKind::libraryEntry:
  case RowKind::meeting:
    return 0;
  }
  return 0;
}

int SidebarTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant SidebarTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid())
    return {};
  const RowKind kind = rowKind(index);
  const ProjectNode* found = owner(index);
  if (role == rowKindRole)
    return static_cast<int>(kind);
  if (role == projectIDRole)
    return found->project.id;
  switch (kind) {
  case RowKind::project:
    if (role == Qt::DisplayRole)
      return ProjectNameText::displayName(found->project);
    if (role == idRole)
      return found->project.id;
    if (role == isSystemProjectRole)
      return found->project.isSystem;
    return {};
  case RowKind::libraryGroup:
    if (role == Qt::DisplayRole)
      return localized("资料库");
    return {};
  case RowKind::libraryEntry: {
    const LibraryKind libraryKind = libraryKinds[index.row()];
    if (role == Qt::DisplayRole)
      return libraryKindTitle(libraryKind);
    if (role == libraryKindRole)
      return static_cast<int>(libraryKind);
    if (role == countRole)
      return countOf(m_libraryCounts.value(found->project.id), libraryKind);
    return {};
  }
  case RowKind::meeting: {
    const MeetingRecord* record = meeting(index);
    if (!record)
      return {};
    switch (role) {
    case Qt::DisplayRole:
      return record->title;
    case idRole:
      return record->id;
    case captionRole:
      return MeetingRowText::caption(*record);
    case importedRole:
      return record->source == MeetingSource::import;
    case noteBadgeRole:
      // value() would return a default badge for a missing id, so contains() decides first whether
      // there is one.
      if (m_librariesShown && m_noteBadges.contains(record->id))
        return static_cast<int>(m_noteBadges.value(record->id));
      return {};
    case pendingCountRole: {
      const std::int64_t pending = m_pendingCounts.value(record->id, 0);
      if (m_librariesShown && pending > 0)
        return static_cast<qlonglong>(pending);
      return {};
    }
    default:
      return {};
    }
  }
  }
  return {};
}

Qt::ItemFlags SidebarTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  switch (rowKind(index)) {
  case RowKind::project:
    return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  // Enabled so that the view can open and close it, but not selectable, in line with item(), which
  // gives it no selection value.
  case RowKind::libraryGroup:
    return Qt::ItemIsEnabled;
  case RowKind::libraryEntry:
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  case RowKind::meeting:
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  }
  return Qt::NoItemFlags;
}

QStringList SidebarTreeModel::mimeTypes() const {
  return {SidebarDrop::meetingMimeType(), QStringLiteral("text/uri-list")};
}

QMimeData* SidebarTreeModel::mimeData(const QModelIndexList& indexes) const {
  for (const QModelIndex& index : indexes) {
    if (const MeetingRecord* record = meeting(index)) {
      // The caller takes ownership. Without a meeting among the indexes the result is null, and
      // Qt's views then start no drag.
      auto* data = new QMimeData;
      data->setData(SidebarDrop::meetingMimeType(), record->id.toUtf8());
      return data;
    }
  }
  return nullptr;
}

Qt::DropActions SidebarTreeModel::supportedDragActions() const {
  // Copy alone: after a move, Qt's item views remove the dragged rows themselves, whereas here a
  // meeting changes project only through setMeetings().
  return Qt::CopyAction;
}

Qt::DropActions SidebarTreeModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool SidebarTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                       const QModelIndex& parent) const {
  // Row and column are ignored: a drop between two meetings has their project as parent and counts
  // as a drop on that project. A drop on a meeting or library row is refused.
  if (!data || !parent.isValid() || rowKind(parent) != RowKind::project)
    return false;
  return SidebarDrop::classify(SidebarDrop::items(*data), owner(parent)->project.id, m_meetings)
      .isAccepted();
}

bool SidebarTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                    const QModelIndex& parent) {
  if (!data || !parent.isValid() || rowKind(parent) != RowKind::project)
    return false;
  const QString projectID = owner(parent)->project.id;
  const SidebarDropAction action =
      SidebarDrop::classify(SidebarDrop::items(*data), projectID, m_meetings);
  if (!action.isAccepted())
    return false;
  // The tree is not changed here; a moved meeting shows under its new project only once
  // setMeetings() brings the changed list.
  Q_EMIT dropAccepted(projectID, action);
  return true;
}

} // namespace tov
