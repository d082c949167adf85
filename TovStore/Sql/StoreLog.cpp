/*
 * Defines the one logging category object that the store's messages use.
 */
#include "TovStore/Sql/StoreLog.h"

namespace tov {
Q_LOGGING_CATEGORY(storeLog, "colloquay.store")
}
