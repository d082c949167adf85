/*
 * Builds a row's text by early returns and then by appending to the duration, so a damaged video
 * shows the duration, the video note and the damage note, in that order.
 */
#include "ColloquayMac/Model/ImportCandidate.h"

#include "ColloquayMac/Model/MeetingRowText.h"
#include "TovCore/Support/Localized.h"

namespace tov {

QString detailText(const ImportCandidate& candidate) {
  if (candidate.problem)
    return message(*candidate.problem);
  if (!candidate.probe)
    return {};
  QString text = MeetingRowText::formatDuration(
      std::chrono::duration<double>(candidate.probe->durationSeconds));
  if (candidate.kind == ImportFileKind::video)
    text += localized("（取声音）");
  if (candidate.probe->endIsDamaged)
    text += localized("（结尾已损坏，将导入完好的部分）");
  return text;
}

} // namespace tov
