#include "TovCore/Knowledge/SedimentExtraction.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Knowledge/SedimentMatcher.h"

#include <QSet>

namespace tov {

bool SedimentExtraction::isEmpty() const {
  return people.isEmpty() && todos.isEmpty() && cards.isEmpty() && hotwords.isEmpty() &&
         corrections.isEmpty();
}

namespace {

// Appends the candidates whose stable key the group has not seen yet.
template <class Candidate>
void appendUnseen(QList<Candidate>& into, const QList<Candidate>& from, QSet<QString>& seen) {
  for (const Candidate& candidate : from) {
    const QString key = SedimentKey::comparable(SedimentMatcher::stableKey(candidate));
    if (seen.contains(key))
      continue;
    seen.insert(key);
    into.append(candidate);
  }
}

} // namespace

SedimentExtraction SedimentExtraction::merged(const QList<SedimentExtraction>& extractions) {
  SedimentExtraction result;
  // One set per group: equal keys of different groups never meet.
  QSet<QString> people, todos, cards, hotwords, corrections;
  for (const SedimentExtraction& extraction : extractions) {
    appendUnseen(result.people, extraction.people, people);
    appendUnseen(result.todos, extraction.todos, todos);
    appendUnseen(result.cards, extraction.cards, cards);
    appendUnseen(result.hotwords, extraction.hotwords, hotwords);
    appendUnseen(result.corrections, extraction.corrections, corrections);
  }
  return result;
}

} // namespace tov
