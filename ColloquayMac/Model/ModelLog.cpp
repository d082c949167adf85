/*
 * Defines the Qt logging category that model code, such as the library follower, writes to.
 */
#include "ColloquayMac/Model/ModelLog.h"

Q_LOGGING_CATEGORY(modelLog, "colloquay.model")
