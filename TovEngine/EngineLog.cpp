/*
 * Defines the logging category that the engine's warnings are written under.
 */
#include "TovEngine/EngineLog.h"

namespace tov {
Q_LOGGING_CATEGORY(engineLog, "colloquay.engine")
}
