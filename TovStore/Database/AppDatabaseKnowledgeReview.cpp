#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/SedimentPayload.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/LibraryRows.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Errors/SedimentStoreError.h"
#include "TovStore/Records/TodoRecord.h"

#include <QSet>

namespace tov {

namespace {

[[noreturn]] void refuse(SedimentStoreError::Case reason) {
  throw SedimentStoreError(reason);
}

// A candidate with the project of its meeting.
struct Reviewed {
  SedimentCandidateRecord candidate;
  QString projectID;
};

// The candidate of a person decision, which must be a pending person of a meeting that has
// a row.
Reviewed requirePendingPerson(Transaction& transaction, const QString& candidateID) {
  auto candidate = fetchRecord<SedimentCandidateRecord>(transaction, candidateID);
  if (!candidate)
    refuse(SedimentStoreError::Case::notFound);
  auto projectID = library::meetingProjectID(transaction, candidate->meetingID);
  if (!projectID)
    refuse(SedimentStoreError::Case::notFound);
  if (candidate->kind != SedimentGroup::person)
    refuse(SedimentStoreError::Case::wrongGroup);
  if (candidate->status != CandidateStatus::pending)
    refuse(SedimentStoreError::Case::alreadyDecided);
  return {std::move(*candidate), std::move(*projectID)};
}

// The candidate of a bulk decision; nothing when it is missing, decided or without meeting.
std::optional<Reviewed> pendingCandidate(Transaction& transaction, const QString& candidateID) {
  auto candidate = fetchRecord<SedimentCandidateRecord>(transaction, candidateID);
  if (!candidate || candidate->status != CandidateStatus::pending)
    return std::nullopt;
  auto projectID = library::meetingProjectID(transaction, candidate->meetingID);
  if (!projectID)
    return std::nullopt;
  return Reviewed{std::move(*candidate), std::move(*projectID)};
}

void setStatus(Transaction& transaction, const QString& candidateID, CandidateStatus status,
               const QDateTime& now) {
  const std::optional<QDateTime> decidedAt =
      status == CandidateStatus::pending ? std::nullopt : std::optional(now);
  transaction.execute(QStringLiteral("UPDATE sedimentCandidate SET status = ?, decidedAt = ?, "
                                     "updatedAt = ? WHERE id = ?"),
                      toStored(status), decidedAt, now, candidateID);
}

QStringList withoutRepeats(QStringList ids) {
  ids.removeDuplicates();  // keeps the first of each
  return ids;
}

QSet<QString> keysOf(const PersonRecord& person) {
  QSet<QString> keys{library::comparableKey(person.name)};
  for (const QString& alias : person.aliases)
    keys.insert(library::comparableKey(alias));
  return keys;
}

// The ids of the rows of `table` among `ids` that nothing has written since they were
// inserted (their updatedAt is still their createdAt).
QSet<QString> untouchedRows(Transaction& transaction, const QString& table,
                            const QStringList& ids) {
  QSet<QString> untouched;
  const QString sql = QStringLiteral("SELECT 1 FROM ") + table +
                      QStringLiteral(" WHERE id = ? AND createdAt = updatedAt");
  for (const QString& id : ids)
    if (transaction.query(sql, id).step())
      untouched.insert(id);
  return untouched;
}

void deleteRows(Transaction& transaction, const QString& table, const QSet<QString>& ids) {
  const QString sql = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE id = ?");
  for (const QString& id : ids)
    transaction.execute(sql, id);
}

} // namespace

// A new person of the meeting's project from the fields the user confirmed, mentioned in
// the meeting. notFound, wrongGroup, alreadyDecided; emptyText for a blank name.
SedimentUndo AppDatabase::keepPersonCandidate(const QString& candidateID,
                                              const PersonCandidate& person,
                                              const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    const Reviewed reviewed = requirePendingPerson(transaction, candidateID);
    PersonRecord kept =
        library::newPerson(m_deviceID, reviewed.projectID, person.name, person.aliases, person.role,
                           person.organization, person.note, now);
    normalizePerson(kept);
    insertRecord(transaction, kept);

    SedimentUndo undo;
    undo.candidateIDs = {candidateID};
    undo.createdPersonIDs = {kept.id};
    undo.createdRows.insert(candidateID, kept.id);
    if (auto mention =
            library::insertMention(transaction, m_deviceID, kept.id, reviewed.candidate.meetingID,
                                   MentionOrigin::review, now))
      undo.createdMentionIDs = {*mention};
    undo.priorStatuses = {{candidateID, reviewed.candidate.status}};
    setStatus(transaction, candidateID, CandidateStatus::kept, now);
    return undo;
  });
}

// Adds the confirmed name and aliases to a live person of the meeting's project, fills
// its empty role and organization, and mentions it in the meeting. notFound (also for a
// missing, deleted or foreign person), wrongGroup, alreadyDecided.
SedimentUndo AppDatabase::mergePersonCandidate(const QString& candidateID, const QString& personID,
                                               const PersonCandidate& person,
                                               const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    const Reviewed reviewed = requirePendingPerson(transaction, candidateID);
    auto target = fetchRecord<PersonRecord>(transaction, personID);
    if (!target || target->deletedAt || target->projectID != reviewed.projectID)
      refuse(SedimentStoreError::Case::notFound);

    SedimentUndo undo;
    const QSet<QString> keysBefore = keysOf(*target);
    target->aliases << person.name << person.aliases;
    // A role of only spaces is a role: only the empty text is filled.
    if (target->role.isEmpty() && !person.role.isEmpty()) {
      target->role = person.role;
      undo.filledRole = person.role;
    }
    if (target->organization.isEmpty() && !person.organization.isEmpty()) {
      target->organization = person.organization;
      undo.filledOrganization = person.organization;
    }
    normalizePerson(*target);
    for (const QString& alias : std::as_const(target->aliases))
      if (!keysBefore.contains(library::comparableKey(alias)))
        undo.addedAliases.append(alias);
    target->updatedAt = now;
    updateRecord(transaction, *target);

    undo.candidateIDs = {candidateID};
    undo.mergedPersonID = target->id;
    if (auto mention =
            library::insertMention(transaction, m_deviceID, target->id,
                                   reviewed.candidate.meetingID, MentionOrigin::review, now))
      undo.createdMentionIDs = {*mention};
    undo.priorStatuses = {{candidateID, reviewed.candidate.status}};
    setStatus(transaction, candidateID, CandidateStatus::merged, now);
    return undo;
  });
}

// Marks the pending ones ignored and puts the names of person candidates on the project's
// ignore list. Missing or decided candidates are passed over.
SedimentUndo AppDatabase::ignoreCandidates(const QStringList& candidateIDs,
                                           const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    SedimentUndo undo;
    for (const QString& id : withoutRepeats(candidateIDs)) {
      const std::optional<Reviewed> reviewed = pendingCandidate(transaction, id);
      if (!reviewed)
        continue;
      undo.candidateIDs.append(id);
      undo.priorStatuses.insert(id, CandidateStatus::pending);
      if (const auto* person = std::get_if<PersonCandidate>(&reviewed->candidate.payload.candidate))
        undo.createdIgnoreIDs << library::insertPersonIgnores(
            transaction, m_deviceID, reviewed->projectID, person->name, person->aliases, now);
    }
    for (const QString& id : std::as_const(undo.candidateIDs))
      setStatus(transaction, id, CandidateStatus::ignored, now);
    return undo;
  });
}

// Makes a library row of each pending todo, card, hotword and correction candidate (from
// its edit where `edits` has one) and marks it kept; the rows pass the checks of the
// library's own create operations, and a hotword the project has already stands for the
// candidate. Missing or decided candidates are passed over. wrongGroup for a person or an
// edit of another kind; emptyText, invalidCategory, invalidRule: nothing is written.
SedimentUndo AppDatabase::keepCandidates(const QStringList& candidateIDs,
                                         const QHash<QString, SedimentPayload>& edits,
                                         const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    SedimentUndo undo;
    for (const QString& id : withoutRepeats(candidateIDs)) {
      const std::optional<Reviewed> reviewed = pendingCandidate(transaction, id);
      if (!reviewed)
        continue;
      const auto edit = edits.constFind(id);
      if (edit != edits.cend() && edit->group() != reviewed->candidate.kind)
        refuse(SedimentStoreError::Case::wrongGroup);
      undo.candidateIDs.append(id);
      undo.priorStatuses.insert(id, CandidateStatus::pending);

      const SedimentPayload& payload = edit != edits.cend() ? *edit : reviewed->candidate.payload;
      const QString& projectID = reviewed->projectID;
      const std::optional<QString> source = reviewed->candidate.meetingID;
      // Each row passes the checks of the library's own create operation.
      std::visit(
          [&](const auto& candidate) {
            using Candidate = std::decay_t<decltype(candidate)>;
            if constexpr (std::is_same_v<Candidate, PersonCandidate>) {
              refuse(SedimentStoreError::Case::wrongGroup);
            } else if constexpr (std::is_same_v<Candidate, TodoCandidate>) {
              QList<TodoSubtask> subtasks;
              for (const QString& step : candidate.subtasks)
                subtasks.append({step, false});
              TodoRecord todo = library::newTodo(m_deviceID, projectID, candidate.task,
                                                 candidate.owner, candidate.due, subtasks,
                                                 candidate.note, source, candidate.sourceTime, now);
              library::insertTodo(transaction, todo);
              undo.createdTodoIDs.append(todo.id);
              undo.createdRows.insert(id, todo.id);
            } else if constexpr (std::is_same_v<Candidate, CardCandidate>) {
              const LearningCardRecord card =
                  library::newCard(m_deviceID, projectID, candidate.type, candidate.title,
                                   candidate.summary, candidate.holder, candidate.reusableLine,
                                   candidate.tags, source, candidate.sourceTime, now);
              insertRecord(transaction, card);
              undo.createdCardIDs.append(card.id);
              undo.createdRows.insert(id, card.id);
            } else if constexpr (std::is_same_v<Candidate, HotwordCandidate>) {
              const HotwordRecord hotword = library::newHotword(
                  m_deviceID, projectID, candidate.category, candidate.term, false, source, now);
              // A hotword the project has already stands for the candidate.
              if (const auto [stored, isNew] =
                      library::insertHotwordUnlessThere(transaction, hotword);
                  isNew) {
                undo.createdHotwordIDs.append(stored.id);
                undo.createdRows.insert(id, stored.id);
              }
            } else {
              static_assert(std::is_same_v<Candidate, CorrectionCandidate>);
              const CorrectionRuleRecord rule = library::newRule(
                  m_deviceID, projectID, candidate.from, candidate.to, false, source, now);
              insertRecord(transaction, rule);
              undo.createdRuleIDs.append(rule.id);
              undo.createdRows.insert(id, rule.id);
            }
          },
          payload.candidate);
    }
    for (const QString& id : std::as_const(undo.candidateIDs))
      setStatus(transaction, id, CandidateStatus::kept, now);
    return undo;
  });
}

// Takes a decision back: removes the rows it created, except those written since (they
// stay, with the mentions of a person that stays), takes back what a merge added to a
// person where it is still there, and returns the candidates to their earlier status,
// except those whose row stays: they remain decided.
void AppDatabase::undoSediment(const SedimentUndo& undo, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    // A row the decision made and that was written since (edited, ticked off, merged into,
    // moved) holds later work: it stays, and so do the mentions of a person that stays.
    const QSet<QString> people =
        untouchedRows(transaction, QStringLiteral("person"), undo.createdPersonIDs);
    QSet<QString> mentions =
        untouchedRows(transaction, QStringLiteral("personMention"), undo.createdMentionIDs);
    for (const QString& personID : undo.createdPersonIDs) {
      if (people.contains(personID))
        continue;
      mentions.removeIf([&](const QString& mentionID) {
        return transaction
            .query(QStringLiteral("SELECT 1 FROM personMention WHERE id = ? AND personID = ?"),
                   mentionID, personID)
            .step();
      });
    }
    deleteRows(transaction, QStringLiteral("personMention"), mentions);
    deleteRows(transaction, QStringLiteral("personIgnore"),
               untouchedRows(transaction, QStringLiteral("personIgnore"), undo.createdIgnoreIDs));
    // The rows taken back, so that a candidate whose row stays is told apart below.
    QSet<QString> removed = people;
    const auto removeUntouched = [&](const QString& table, const QStringList& ids) {
      const QSet<QString> rows = untouchedRows(transaction, table, ids);
      deleteRows(transaction, table, rows);
      removed.unite(rows);
    };
    removeUntouched(QStringLiteral("todo"), undo.createdTodoIDs);
    removeUntouched(QStringLiteral("learningCard"), undo.createdCardIDs);
    removeUntouched(QStringLiteral("hotword"), undo.createdHotwordIDs);
    removeUntouched(QStringLiteral("correctionRule"), undo.createdRuleIDs);
    // Todos kept since may name a person that goes: they keep their owner text only.
    for (const QString& personID : people)
      transaction.execute(QStringLiteral("UPDATE todo SET ownerPersonID = NULL, updatedAt = ? "
                                         "WHERE ownerPersonID = ?"),
                          now, personID);
    deleteRows(transaction, QStringLiteral("person"), people);

    if (undo.mergedPersonID) {
      auto person = fetchRecord<PersonRecord>(transaction, *undo.mergedPersonID);
      if (person && !person->deletedAt) {
        QSet<QString> added;
        for (const QString& alias : undo.addedAliases)
          added.insert(library::comparableKey(alias));
        person->aliases.removeIf(
            [&](const QString& alias) { return added.contains(library::comparableKey(alias)); });
        if (undo.filledRole && person->role == *undo.filledRole)
          person->role.clear();
        if (undo.filledOrganization && person->organization == *undo.filledOrganization)
          person->organization.clear();
        person->updatedAt = now;
        updateRecord(transaction, *person);
      }
    }

    // A candidate whose library row stays keeps its decision: pending again, keeping it
    // would make a second row beside the one the user worked on.
    for (const QString& id : undo.candidateIDs) {
      const auto row = undo.createdRows.constFind(id);
      if (row != undo.createdRows.cend() && !removed.contains(*row))
        continue;
      setStatus(transaction, id, undo.priorStatuses.value(id, CandidateStatus::pending), now);
    }
  });
}

} // namespace tov
