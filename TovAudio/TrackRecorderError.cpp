/*
 * Builds the two kinds of converter error through static factories, one carrying the caller's text
 * and one a fixed localized message, as the constructor is private.
 */
#include "TovAudio/TrackRecorderError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

TrackRecorderError::TrackRecorderError(Kind kind, QString message)
    : Error(std::move(message)), m_kind(kind) {
}

TrackRecorderError TrackRecorderError::conversionFailed(QString message) {
  return TrackRecorderError(Kind::conversionFailed, std::move(message));
}

TrackRecorderError TrackRecorderError::converterUnavailable() {
  return TrackRecorderError(Kind::converterUnavailable, localized("没有可用的音频格式转换"));
}

} // namespace tov
