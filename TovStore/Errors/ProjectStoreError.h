#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class ProjectStoreErrorCase {
  emptyName,      // nothing is left of the name once white space and line breaks are trimmed
  systemProject,  // the system project can be neither renamed nor deleted
  notFound,       // no such project (or meeting to move), or the project is deleted
};
[[nodiscard]] QString describe(ProjectStoreErrorCase value);
using ProjectStoreError = CaseError<ProjectStoreErrorCase>;

} // namespace tov
