#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovCore/Knowledge/SedimentPayload.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// One person of the project's library, as matching sees it.
struct LibraryPerson {
  QString id;
  QString name;
  QStringList aliases;

  friend bool operator==(const LibraryPerson&, const LibraryPerson&) = default;
};

// What the project's library already holds, by key; filled by the knowledge store.
struct SedimentLibraryIndex {
  QList<LibraryPerson> people;       // live people, ordered by name
  QSet<QString> ignoredPersonKeys;   // keys of ignored names and aliases
  QSet<QString> todoKeys;            // SedimentKey::make of live todo tasks
  QSet<QString> cardKeys;            // SedimentKey::make of live card titles
  QSet<QString> hotwordKeys;         // hotwordKey of project and global hotwords
  QSet<QString> correctionKeys;      // SedimentKey::make of wrong forms, enabled or not

  friend bool operator==(const SedimentLibraryIndex&, const SedimentLibraryIndex&) = default;
};

// One candidate ready to become a pending candidate row.
struct PreparedCandidate {
  SedimentGroup group = SedimentGroup::person;  // always the payload's group
  QString stableKey;                            // never empty; not a decision key
  SedimentPayload payload;
  QStringList matchedPersonIDs;  // people only: library people it may be, in library order

  friend bool operator==(const PreparedCandidate&, const PreparedCandidate&) = default;
};

} // namespace tov

// Matching of candidates against the library and the meeting's decisions. Pure functions;
// the knowledge store calls them inside its write transaction.
namespace tov::SedimentMatcher {

// "<category>:" followed by the term's key; never empty ("terms:" for a term of symbols).
[[nodiscard]] QString hotwordKey(HotwordCategory category, QStringView term);
// "<group>:" followed by the stable key, which is not normalised again.
[[nodiscard]] QString decisionKey(SedimentGroup group, QStringView key);

// The stable key of a candidate: the key of the name, task, title or wrong form, and
// hotwordKey for a hotword.
[[nodiscard]] QString stableKey(const PersonCandidate& candidate);
[[nodiscard]] QString stableKey(const TodoCandidate& candidate);
[[nodiscard]] QString stableKey(const CardCandidate& candidate);
[[nodiscard]] QString stableKey(const HotwordCandidate& candidate);
[[nodiscard]] QString stableKey(const CorrectionCandidate& candidate);
[[nodiscard]] QString stableKey(const SedimentPayload& payload);

// The non-empty keys of a name and its aliases.
[[nodiscard]] QSet<QString> personKeys(QStringView name, const QStringList& aliases);
// Ids of the library people sharing a key with the candidate, in library order.
[[nodiscard]] QStringList matchingPeople(const PersonCandidate& candidate,
                                         const QList<LibraryPerson>& in);
// The one library person whose name or alias has the key of `named`; nothing when none
// or several do, so an ambiguous owner is never linked.
[[nodiscard]] std::optional<QString> uniquePersonID(QStringView named,
                                                    const QList<LibraryPerson>& in);

// The candidates that survive the library and the decided keys (decision keys of the
// meeting's candidates the user has already kept, merged or ignored), group by group.
[[nodiscard]] QList<PreparedCandidate> prepare(const SedimentExtraction& extraction,
                                               const SedimentLibraryIndex& index,
                                               const QSet<QString>& decided);

} // namespace tov::SedimentMatcher
