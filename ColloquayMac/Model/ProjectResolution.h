#pragma once

#include "TovStore/Records/ProjectRecord.h"

#include <QList>
#include <QString>

namespace tov {

// The project a remembered or requested id stands for in `projects`: the id when a project
// of the list has it, else the built-in "project-uncategorized" (the project was deleted).
[[nodiscard]] inline QString resolveProjectID(const QString& candidate,
                                              const QList<ProjectRecord>& projects) {
  for (const ProjectRecord& project : projects)
    if (project.id == candidate)
      return candidate;
  return ProjectRecord::uncategorizedID();
}

} // namespace tov
