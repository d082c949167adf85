/*
 * Gives candidates stable keys and uses them to decide which ones are still worth showing for a
 * meeting. stableKey and personKeys produce keys in their plain form, which is what results carry;
 * comparisons go through SedimentKey::comparable on both sides. prepare is the main path: it drops
 * what the library or the meeting's decisions already cover and attaches possible library people
 * to the rest. The functions keep no state between calls.
 */
#include "TovCore/Knowledge/SedimentMatcher.h"

#include "TovCore/Support/SedimentKey.h"

namespace tov::SedimentMatcher {

QString hotwordKey(HotwordCategory category, QStringView term) {
  // The category is part of the key, so one term filed under brands and under terms counts as two
  // hotwords.
  return toStored(category) + u':' + SedimentKey::make(term);
}

QString decisionKey(SedimentGroup group, QStringView key) {
  // A hotword's key already has its own prefix, so its decision key has two: "hotword:terms:" and
  // then the term's key.
  return toStored(group) + u':' + key.toString();
}

QString stableKey(const PersonCandidate& candidate) {
  // Aliases do not enter the stable key, and a name without usable characters can leave it empty.
  // prepare checks for that.
  return SedimentKey::make(candidate.name);
}

QString stableKey(const TodoCandidate& candidate) {
  return SedimentKey::make(candidate.task);
}

QString stableKey(const CardCandidate& candidate) {
  return SedimentKey::make(candidate.title);
}

QString stableKey(const HotwordCandidate& candidate) {
  return hotwordKey(candidate.category, candidate.term);
}

QString stableKey(const CorrectionCandidate& candidate) {
  return SedimentKey::make(candidate.from);
}

QString stableKey(const SedimentPayload& payload) {
  // Overload resolution picks the function for the held type, so a new alternative of the variant
  // needs its own stableKey overload.
  return std::visit([](const auto& c) { return stableKey(c); }, payload.candidate);
}

namespace {

// Key sets in their compared form, so canonically equivalent keys meet.
QSet<QString> comparableSet(const QSet<QString>& keys) {
  QSet<QString> result;
  // The result can be smaller than the input, since keys that differ before conversion may become
  // equal.
  result.reserve(keys.size());
  for (const QString& key : keys)
    result.insert(SedimentKey::comparable(key));
  return result;
}

QSet<QString> comparablePersonKeys(QStringView name, const QStringList& aliases) {
  return comparableSet(personKeys(name, aliases));
}

} // namespace

QSet<QString> personKeys(QStringView name, const QStringList& aliases) {
  QSet<QString> keys;
  const auto add = [&](QStringView text) {
    QString key = SedimentKey::make(text);
    // An empty key must stay out: otherwise two people whose names or aliases reduce to nothing
    // would appear to share a key.
    if (!key.isEmpty())
      keys.insert(std::move(key));
  };
  add(name);
  for (const QString& alias : aliases)
    add(alias);
  return keys;
}

QStringList matchingPeople(const PersonCandidate& candidate, const QList<LibraryPerson>& in) {
  const QSet<QString> keys = comparablePersonKeys(candidate.name, candidate.aliases);
  QStringList ids;
  // One shared key is enough, whichever side it comes from: a candidate's alias may meet a library
  // person's name. Several people may match, and their ids are all returned.
  for (const LibraryPerson& person : in)
    if (comparablePersonKeys(person.name, person.aliases).intersects(keys))
      ids.append(person.id);
  return ids;
}

std::optional<QString> uniquePersonID(QStringView named, const QList<LibraryPerson>& in) {
  const QString key = SedimentKey::comparable(SedimentKey::make(named));
  if (key.isEmpty())
    return std::nullopt;
  std::optional<QString> found;
  for (const LibraryPerson& person : in) {
    if (!comparablePersonKeys(person.name, person.aliases).contains(key))
      continue;
    // A second matching person makes the name ambiguous. One person who matches by both name and
    // alias counts once, because the test is against that person's whole set.
    if (found)
      return std::nullopt;
    found = person.id;
  }
  return found;
}

QList<PreparedCandidate> prepare(const SedimentExtraction& extraction,
                                 const SedimentLibraryIndex& index,
                                 const QSet<QString>& decided) {
  // The sets are converted once up front, so each lookup below must convert its own key too; a
  // plain key could miss an equivalent entry. Repeats inside the extraction are not looked for, as
  // SedimentExtraction::merged handles those.
  const QSet<QString> ignored = comparableSet(index.ignoredPersonKeys);
  const QSet<QString> todos = comparableSet(index.todoKeys);
  const QSet<QString> cards = comparableSet(index.cardKeys);
  const QSet<QString> hotwords = comparableSet(index.hotwordKeys);
  const QSet<QString> corrections = comparableSet(index.correctionKeys);
  const QSet<QString> decisions = comparableSet(decided);
  const auto isDecided = [&](SedimentGroup group, const QString& key) {
    return decisions.contains(SedimentKey::comparable(decisionKey(group, key)));
  };

  QList<PreparedCandidate> prepared;
  for (const PersonCandidate& person : extraction.people) {
    if (comparablePersonKeys(person.name, person.aliases).intersects(ignored))
      continue;
    const QString key = stableKey(person);
    if (key.isEmpty() || isDecided(SedimentGroup::person, key))
      continue;
    prepared.append({SedimentGroup::person, key, {person}, matchingPeople(person, index.people)});
  }

  // Todos, cards and corrections: the library's own keys first, then the empty key, then
  // the meeting's decisions.
  const auto keyed = [&](SedimentGroup group, const QSet<QString>& library, const auto& list) {
    for (const auto& candidate : list) {
      const QString key = stableKey(candidate);
      if (library.contains(SedimentKey::comparable(key)) || key.isEmpty() ||
          isDecided(group, key))
        continue;
      prepared.append({group, key, {candidate}, {}});
    }
  };
  keyed(SedimentGroup::todo, todos, extraction.todos);
  keyed(SedimentGroup::card, cards, extraction.cards);

  for (const HotwordCandidate& hotword : extraction.hotwords) {
    const QString key = stableKey(hotword);
    if (hotwords.contains(SedimentKey::comparable(key)) ||
        SedimentKey::make(hotword.term).isEmpty() || isDecided(SedimentGroup::hotword, key))
      continue;
    prepared.append({SedimentGroup::hotword, key, {hotword}, {}});
  }

  // Corrections come after hotwords so that the result follows the order of SedimentGroup.
  keyed(SedimentGroup::correction, corrections, extraction.corrections);
  return prepared;
}

} // namespace tov::SedimentMatcher
