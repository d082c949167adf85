/*
 * Declares the store's logging category for sources that log to it.
 */
#pragma once

#include <QLoggingCategory>

namespace tov {
Q_DECLARE_LOGGING_CATEGORY(storeLog)
}
