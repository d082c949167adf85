/*
 * Defines the logging category that audio messages are filtered by.
 */
#include "TovAudio/AudioLog.h"

namespace tov {
Q_LOGGING_CATEGORY(audioLog, "colloquay.audio")
}
