#pragma once

#include <QString>
#include <QStringView>

namespace tov {

enum class ResolvedOutputLanguage;

// A pause or interruption of the recording, as the notes source carries it.
struct BriefingInterruption {
  double durationSeconds = 0;  // how long the recording was stopped
  QString reasonText;          // as the user sees it; manualPauseReason() for a manual pause

  // The reason text callers give a manual pause; it selects the pause wording.
  [[nodiscard]] static QString manualPauseReason() { return QStringLiteral("录音手动暂停"); }

  // The one-line italic paragraph that stands in a transcript where the recording stopped:
  // the pause wording when `reasonText` is exactly manualPauseReason(), else the
  // interruption wording naming the reason. The duration is given in whole seconds, halves
  // away from zero; NaN reads as 0 and durations beyond the 64-bit range saturate.
  [[nodiscard]] static QString markerText(ResolvedOutputLanguage language, QStringView reasonText,
                                          double durationSeconds);
  [[nodiscard]] QString markerText(ResolvedOutputLanguage language) const {
    return markerText(language, reasonText, durationSeconds);
  }

  friend bool operator==(const BriefingInterruption&, const BriefingInterruption&) = default;
};

} // namespace tov
