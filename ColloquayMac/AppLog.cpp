/*
 * Defines the logging category appLog, which filter rules address as colloquay.app.
 */
#include "ColloquayMac/AppLog.h"

Q_LOGGING_CATEGORY(appLog, "colloquay.app")
