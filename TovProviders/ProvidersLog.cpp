/*
 * Defines the logging category that warnings of the providers go to.
 */
#include "TovProviders/ProvidersLog.h"

namespace tov {
Q_LOGGING_CATEGORY(providersLog, "colloquay.providers")
}
