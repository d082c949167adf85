/*
 * Defines diagramLog, the logging category named colloquay.diagrams in filter rules.
 */
#include "ColloquayMac/Diagrams/DiagramLog.h"

Q_LOGGING_CATEGORY(diagramLog, "colloquay.diagrams")
