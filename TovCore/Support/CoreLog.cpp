/*
 * Defines the logging category coreLog, whose messages can be filtered as colloquay.core.
 */
#include "TovCore/Support/CoreLog.h"

namespace tov {
Q_LOGGING_CATEGORY(coreLog, "colloquay.core")
}
