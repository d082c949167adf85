#pragma once

#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// A project: every meeting belongs to one, and each has a library. One row is the system
// project "未分类" (id uncategorizedID(), isSystem set), put in by the schema migrations.
struct ProjectRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString name;  // trimmed, never empty
  QString note;  // empty when there is none
  bool isSystem;

  // The id of the system project, which holds everything that belongs to no other project.
  static QString uncategorizedID() { return QStringLiteral("project-uncategorized"); }

  static constexpr const char* table = "project";
  static constexpr auto fields() {
    using R = ProjectRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"name", &R::name}, Field{"note", &R::note},
                                     Field{"isSystem", &R::isSystem}});
  }
  friend bool operator==(const ProjectRecord&, const ProjectRecord&) = default;
};

} // namespace tov
