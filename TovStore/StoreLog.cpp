/*
 * Defines the one logging category that filters store messages by name.
 */
#include "TovStore/StoreLog.h"

namespace tov {
Q_LOGGING_CATEGORY(storeLog, "colloquay.store")
}
