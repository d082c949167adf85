/*
 * Builds the marker sentence for a gap in the recording. The reason text alone decides between
 * pause and interruption wording, and the language then picks the sentence.
 */
#include "TovCore/Notes/BriefingInterruption.h"

#include "TovCore/Support/Numeric.h"
#include "TovCore/LLM/OutputLanguage.h"

namespace tov {

QString BriefingInterruption::markerText(ResolvedOutputLanguage language, QStringView reasonText,
                                         double durationSeconds) {
  const QString seconds = QString::number(numeric::roundedInt64(durationSeconds));
  // The comparison uses the same Chinese constant for every output language, so a translated
  // reason would get the interruption wording even in English notes.
  const bool isManualPause = reasonText == manualPauseReason();
  const QString reason = reasonText.toString();
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    if (isManualPause)
      return QStringLiteral("_[录音在此手动暂停约 ") + seconds +
             QStringLiteral(" 秒，这段时间没有录音；纪要不要把暂停前后的内容当作连续发言，"
                            "也不要推测暂停期间的内容。]_");
    return QStringLiteral("_[录音在此中断约 ") + seconds + QStringLiteral(" 秒（") + reason +
           QStringLiteral("），这段时间的讨论没有录下；纪要如涉及请注明录音缺口，不要推测或补写。]_");
  case ResolvedOutputLanguage::english:
    if (isManualPause)
      return QStringLiteral("_[Recording was paused manually here for ~") + seconds +
             QStringLiteral(" seconds with no audio captured; do not treat speech before and "
                            "after the pause as continuous, and do not speculate about what "
                            "occurred during the pause.]_");
    // 12.5 seconds with reason "X" gives "interrupted here for ~13 seconds (X)". The reason is
    // inserted as it stands, without translation.
    return QStringLiteral("_[Recording was interrupted here for ~") + seconds +
           QStringLiteral(" seconds (") + reason +
           QStringLiteral(") with no audio captured; note this gap if relevant and do not "
                          "speculate or fabricate missing discussion.]_");
  }
  // Reached only when `language` matches neither case.
  return {};
}

} // namespace tov
