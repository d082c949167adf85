#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class ExportErrorCase {
  meetingNotFound,  // missing, deleted, or in another project
  projectNotFound,  // missing or deleted
};

[[nodiscard]] QString describe(ExportErrorCase value);

using ExportError = CaseError<ExportErrorCase>;

} // namespace tov
