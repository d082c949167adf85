/*
 * Defines the coreLog logging category, whose messages appear under "colloquay.core".
 */
#include "TovCore/CoreLog.h"

namespace tov {
Q_LOGGING_CATEGORY(coreLog, "colloquay.core")
}
