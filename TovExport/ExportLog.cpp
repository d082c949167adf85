/*
 * Defines the Qt logging category exportLog, which logging rules select by its string name.
 */
#include "TovExport/ExportLog.h"

namespace tov {
Q_LOGGING_CATEGORY(exportLog, "colloquay.export")
}
