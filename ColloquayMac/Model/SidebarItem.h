#pragma once

#include "ColloquayMac/Model/LibraryKind.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tov {

// One selectable row of the sidebar: a meeting, or a library section of a project. A
// meeting and a library section never equal each other, even with the same identifier
// text, so both can be in one selection.
class SidebarItem {
public:
  enum class Kind { meeting, library };

  SidebarItem() = default; // an empty meeting item, for containers
  [[nodiscard]] static SidebarItem meeting(QString meetingID) {
    return SidebarItem(Kind::meeting, std::move(meetingID), LibraryKind::people);
  }
  [[nodiscard]] static SidebarItem library(QString projectID, LibraryKind libraryKind) {
    return SidebarItem(Kind::library, std::move(projectID), libraryKind);
  }

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] bool isMeeting() const { return m_kind == Kind::meeting; }
  // The meeting's identifier; none for a library section.
  [[nodiscard]] std::optional<QString> meetingID() const {
    return isMeeting() ? std::optional<QString>(m_id) : std::nullopt;
  }
  // The project of a library section; none for a meeting.
  [[nodiscard]] std::optional<QString> projectID() const {
    return isMeeting() ? std::nullopt : std::optional<QString>(m_id);
  }
  // The section of a library item; none for a meeting.
  [[nodiscard]] std::optional<LibraryKind> libraryKind() const {
    return isMeeting() ? std::nullopt : std::optional<LibraryKind>(m_libraryKind);
  }

  friend bool operator==(const SidebarItem& a, const SidebarItem& b) {
    return a.m_kind == b.m_kind && a.m_id == b.m_id &&
           (a.m_kind == Kind::meeting || a.m_libraryKind == b.m_libraryKind);
  }
  // The case (0 meeting, 1 library), the identifier, and for a library section its kind's
  // stored text.
  friend size_t qHash(const SidebarItem& item, size_t seed = 0) {
    if (item.isMeeting())
      return qHashMulti(seed, 0, item.m_id);
    return qHashMulti(seed, 1, item.m_id, toStored(item.m_libraryKind));
  }

private:
  SidebarItem(Kind kind, QString id, LibraryKind libraryKind)
      : m_kind(kind), m_id(std::move(id)), m_libraryKind(libraryKind) {}

  Kind m_kind = Kind::meeting;
  QString m_id;
  LibraryKind m_libraryKind = LibraryKind::people; // meaningful for library items only
};

} // namespace tov
