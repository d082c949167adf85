/*
 * Derives the sheet's title, start check and phase changes from the candidate list. Nothing is
 * cached: each question filters the candidates anew, so an edited list needs no further update.
 */
#include "ColloquayMac/Model/ImportSheetState.h"

#include "TovCore/Support/Localized.h"

#include <algorithm>

namespace tov {

QList<ImportCandidate> ImportSheetState::importableCandidates() const {
  QList<ImportCandidate> importable;
  for (const ImportCandidate& candidate : candidates)
    if (!candidate.problem)
      importable << candidate;
  return importable;
}

QString ImportSheetState::title() const {
  const auto count = importableCandidates().size();
  if (count > 1)
    return localized("导入 %lld 个录音", static_cast<long long>(count));
  return localized("导入录音");
}

bool ImportSheetState::canStart() const {
  return phase.kind == Phase::Kind::confirming && providerConfigID &&
         !importableCandidates().isEmpty();
}

bool ImportSheetState::advance(int done, int total) {
  if (phase.kind != Phase::Kind::importing)
    return false;
  phase = Phase::importing(done, total);
  return true;
}

bool ImportSheetState::finish(const QList<ImportFailure>& failures) {
  const auto skipped = candidates.size() - importableCandidates().size();
  // With 5 candidates, 2 of them with problems, and 3 failures, the first 2 are dropped and 1 is
  // left to show. The minimum keeps the count within a shorter list.
  const auto seen = skipped == 0 ? 0 : std::min(skipped, failures.size());
  const QList<ImportFailure> remaining = failures.mid(seen);
  if (remaining.isEmpty())
    return true;
  phase = Phase::finished(remaining);
  return false;
}

} // namespace tov
