#pragma once

#include "ColloquayMac/Model/ImportProblem.h"

#include <QString>

namespace tov {

// A file that was not imported.
struct ImportFailure {
  QString fileName;
  ImportProblem problem = ImportProblem::failed;

  friend bool operator==(const ImportFailure&, const ImportFailure&) = default;
};

} // namespace tov
