#include "TovStore/AppDatabase.h"

#include "TovCore/SedimentMatcher.h"
#include "TovCore/Text.h"
#include "TovStore/LibraryRows.h"
#include "TovStore/LibraryStoreError.h"
#include "TovStore/ProjectLibrary.h"
#include "TovStore/RecordID.h"
#include "TovStore/RecordOperations.h"

namespace tov {

namespace {

// Marked as not returning, so a caller may use a value right after its check without a further
// branch.
[[noreturn]] void refuse(LibraryStoreError::Case reason) {
  throw LibraryStoreError(reason);
}

// For changes that cannot go on without the stored row. The exception is thrown inside the
// caller's write, before anything was changed there.
template <class Record> Record requireRow(Transaction& transaction, const QString& id) {
  auto row = fetchRecord<Record>(transaction, id);
  if (!row)
    refuse(LibraryStoreError::Case::notFound);
  return std::move(*row);
}

// The edit of a hotword or a rule carries its own deletion time, written as it is. A copy
// read before the row was deleted must not bring the row back: the edit is refused unless
// the row is deleted exactly as the copy says. A row that is not there at all is left to
// the update, which reports it.
template <class Record> void requireSameDeletion(Transaction& transaction, const Record& edit) {
  // Works both ways: a copy without a deletion time is refused for a deleted row, and a copy with
  // one is refused for an alive row. So an edit never changes whether a row is deleted.
  const auto stored = fetchRecord<Record>(transaction, edit.id);
  if (stored && stored->deletedAt != edit.deletedAt)
    refuse(LibraryStoreError::Case::notFound);
}

// A table name cannot be bound as an SQL argument, so it is put into the statement as text. It
// comes from this fixed list and never from input.
QString tableName(LibraryTable table) {
  switch (table) {
  case LibraryTable::todo:
    return QStringLiteral("todo");
  case LibraryTable::learningCard:
    return QStringLiteral("learningCard");
  case LibraryTable::hotword:
    return QStringLiteral("hotword");
  case LibraryTable::correctionRule:
    return QStringLiteral("correctionRule");
  }
  return {};
}

// An empty ID counts as no project, like an absent one.
bool hasProject(const std::optional<QString>& projectID) {
  return projectID && !projectID->isEmpty();
}

// The alive hotword of the same scope with the same category and normalized term, other
// than `exceptID`.
std::optional<HotwordRecord> findEqualHotword(Transaction& transaction, bool isGlobal,
                                              const std::optional<QString>& projectID,
                                              HotwordCategory category, const QString& term,
                                              const QString& exceptID = {}) {
  // Global hotwords are stored without a project, so the two scopes do not overlap: a project's
  // hotword does not stand in the way of a global one, nor the other way round. The order makes
  // the result definite when several rows match: the oldest, then the smallest ID.
  const QList<HotwordRecord> scope =
      isGlobal ? fetchRecordsWhere<HotwordRecord>(
                     transaction,
                     QStringLiteral("deletedAt IS NULL AND isGlobal = 1 AND id <> ? ORDER BY "
                                    "createdAt, id"),
                     exceptID)
               : fetchRecordsWhere<HotwordRecord>(
                     transaction,
                     QStringLiteral("deletedAt IS NULL AND projectID = ? AND id <> ? ORDER BY "
                                    "createdAt, id"),
                     projectID.value_or(QString()), exceptID);
  // The terms are compared by a key made in code, not by SQL, so the rows of the scope are loaded
  // and their keys made one by one.
  const QString key = library::comparableKey(SedimentMatcher::hotwordKey(category, term));
  for (const HotwordRecord& hotword : scope)
    if (library::comparableKey(SedimentMatcher::hotwordKey(hotword.category, hotword.term)) == key)
      return hotword;
  return std::nullopt;
}

}  // namespace

TodoRecord AppDatabase::createTodo(const QString& projectID, const QString& task,
                                   const QString& ownerText, const QString& dueText,
                                   const QList<TodoSubtask>& subtasks, const QString& note,
                                   const std::optional<QString>& sourceMeetingID,
                                   const QString& sourceTimeText, const QDateTime& now) const {
  TodoRecord todo{.id = newRecordID(),
                  .createdAt = now,
                  .updatedAt = now,
                  .deletedAt = std::nullopt,
                  .deviceID = m_deviceID,
                  .projectID = projectID,
                  .task = text::trimmed(task),
                  .ownerText = text::trimmed(ownerText),
                  .ownerPersonID = std::nullopt,
                  .dueText = dueText,
                  .status = TodoStatus::open,
                  .completedAt = std::nullopt,
                  .subtasks = subtasks,
                  .note = note,
                  .sourceMeetingID = sourceMeetingID,
                  .sourceTimeText = sourceTimeText};
  if (todo.task.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  write([&](Transaction& transaction) {
    // Matched inside the write, against the people as they are when the row goes in. The record is
    // captured by reference, so the returned copy has the person too.
    todo.ownerPersonID = library::matchOwner(transaction, projectID, todo.ownerText);
    insertRecord(transaction, todo);
  });
  return todo;
}

void AppDatabase::updateTodo(TodoRecord todo, const QDateTime& now) const {
  todo.task = text::trimmed(todo.task);
  if (todo.task.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  todo.ownerText = text::trimmed(todo.ownerText);
  // A subtask of only line breaks is not blank here: only spaces and tabs make it so.
  todo.subtasks.removeIf([](const TodoSubtask& subtask) {
    return text::trimmed(subtask.text, text::TrimSet::whitespace).isEmpty();
  });
  todo.updatedAt = now;
  write([&](Transaction& transaction) {
    const auto stored = requireRow<TodoRecord>(transaction, todo.id);
    todo.projectID = stored.projectID;
    todo.status = stored.status;
    todo.completedAt = stored.completedAt;
    todo.deletedAt = stored.deletedAt;
    // The person is matched again only when the owner text changed. With the same text the stored
    // link stays, even if a new match would now give another person.
    todo.ownerPersonID = todo.ownerText == stored.ownerText
                             ? stored.ownerPersonID
                             : library::matchOwner(transaction, stored.projectID, todo.ownerText);
    updateRecord(transaction, todo);
  });
}

void AppDatabase::setTodoDone(const QString& todoID, bool done, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    auto todo = requireRow<TodoRecord>(transaction, todoID);
    todo.status = done ? TodoStatus::done : TodoStatus::open;
    todo.completedAt = done ? std::optional(now) : std::nullopt;
    todo.updatedAt = now;
    updateRecord(transaction, todo);
  });
}

void AppDatabase::deleteTodo(const QString& todoID, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    softDeleteLibraryRow(transaction, LibraryTable::todo, todoID, now);
  });
}

// Stores a new card and returns it. Only the title is required, and it loses only spaces and tabs
// at its ends; the other texts are kept as given.
LearningCardRecord
AppDatabase::createLearningCard(const QString& projectID, LearningCardType type,
                                const QString& title, const QString& summary, const QString& holder,
                                const QString& reusableLine, const QStringList& tags,
                                const std::optional<QString>& sourceMeetingID,
                                const QString& sourceTimeText, const QDateTime& now) const {
  LearningCardRecord card{.id = newRecordID(),
                          .createdAt = now,
                          .updatedAt = now,
                          .deletedAt = std::nullopt,
                          .deviceID = m_deviceID,
                          .projectID = projectID,
                          .type = type,
                          .title = text::trimmed(title, text::TrimSet::whitespace),
                          .summary = summary,
                          .holder = holder,
                          .reusableLine = reusableLine,
                          .tags = tags,
                          .sourceMeetingID = sourceMeetingID,
                          .sourceTimeText = sourceTimeText};
  if (card.title.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  write([&](Transaction& transaction) { insertRecord(transaction, card); });
  return card;
}

void AppDatabase::updateLearningCard(LearningCardRecord card, const QDateTime& now) const {
  card.title = text::trimmed(card.title);
  if (card.title.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  card.updatedAt = now;
  write([&](Transaction& transaction) {
    const auto stored = requireRow<LearningCardRecord>(transaction, card.id);
    card.projectID = stored.projectID;
    card.deletedAt = stored.deletedAt;
    updateRecord(transaction, card);
  });
}

void AppDatabase::deleteLearningCard(const QString& cardID, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    softDeleteLibraryRow(transaction, LibraryTable::learningCard, cardID, now);
  });
}

// Stores a new hotword, or returns the equal one that is already there. A duplicate is therefore
// no error, and the caller tells the two cases apart by the returned record. An existing hotword
// is returned unchanged: it keeps its own spelling and source meeting.
HotwordRecord AppDatabase::createHotword(const std::optional<QString>& projectID,
                                         HotwordCategory category, const QString& term,
                                         bool isGlobal,
                                         const std::optional<QString>& sourceMeetingID,
                                         const QDateTime& now) const {
  HotwordRecord hotword{.id = newRecordID(),
                        .createdAt = now,
                        .updatedAt = now,
                        .deletedAt = std::nullopt,
                        .deviceID = m_deviceID,
                        .projectID = isGlobal ? std::nullopt : projectID,
                        .isGlobal = isGlobal,
                        .category = category,
                        .term = text::trimmed(term),
                        .sourceMeetingID = sourceMeetingID};
  // A hotword belongs either to all projects or to one, so without the global mark a project is
  // required. A missing project is reported with the same reason as an empty term.
  if (hotword.term.isEmpty() || (!isGlobal && !hasProject(projectID)))
    refuse(LibraryStoreError::Case::emptyText);
  if (category == HotwordCategory::people)
    refuse(LibraryStoreError::Case::invalidCategory);
  // Search and insertion share one write, so no equal hotword can come in between them.
  return write([&](Transaction& transaction) {
    if (auto existing =
            findEqualHotword(transaction, isGlobal, hotword.projectID, category, hotword.term))
      return std::move(*existing);
    insertRecord(transaction, hotword);
    return hotword;
  });
}

// Saves an edited hotword and returns the one that now stands for the term. When a global
// duplicate exists that is another row with another ID, so callers must go on with the returned
// record and not with their own.
HotwordRecord AppDatabase::updateHotword(HotwordRecord hotword, const QDateTime& now) const {
  hotword.term = text::trimmed(hotword.term);
  if (hotword.term.isEmpty() || (!hotword.isGlobal && !hasProject(hotword.projectID)))
    refuse(LibraryStoreError::Case::emptyText);
  if (hotword.category == HotwordCategory::people)
    refuse(LibraryStoreError::Case::invalidCategory);
  // Keeps the scopes apart: making a hotword global takes away its project.
  if (hotword.isGlobal)
    hotword.projectID.reset();
  hotword.updatedAt = now;
  return write([&](Transaction& transaction) {
    // Comes before the duplicate search, because that step may delete the row and must not act on
    // an outdated copy.
    requireSameDeletion(transaction, hotword);
    if (hotword.isGlobal) {
      // The edited row's own ID is left out, as it would otherwise be found as its own duplicate.
      // Only global hotwords are merged this way; an edit within a project is saved without a
      // search.
      if (auto existing = findEqualHotword(transaction, true, std::nullopt, hotword.category,
                                           hotword.term, hotword.id)) {
        // The global hotword already stands for this term: the edited row goes.
        transaction.execute(
            QStringLiteral("UPDATE hotword SET deletedAt = ?, updatedAt = ? WHERE id = ?"), now,
            now, hotword.id);
        return std::move(*existing);
      }
    }
    updateRecord(transaction, hotword);
    return hotword;
  });
}

void AppDatabase::deleteHotword(const QString& hotwordID, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    softDeleteLibraryRow(transaction, LibraryTable::hotword, hotwordID, now);
  });
}

// Stores a new rule, enabled from the start. Unlike hotwords, rules are not compared with those
// already stored.
CorrectionRuleRecord AppDatabase::createCorrectionRule(
    const std::optional<QString>& projectID, const QString& fromText, const QString& toText,
    bool isGlobal, const std::optional<QString>& sourceMeetingID, const QDateTime& now) const {
  const CorrectionRuleRecord rule{.id = newRecordID(),
                                  .createdAt = now,
                                  .updatedAt = now,
                                  .deletedAt = std::nullopt,
                                  .deviceID = m_deviceID,
                                  .projectID =
                                      isGlobal || !hasProject(projectID) ? std::nullopt : projectID,
                                  .isGlobal = isGlobal,
                                  .fromText = text::trimmed(fromText),
                                  .toText = text::trimmed(toText),
                                  .enabled = true,
                                  .sourceMeetingID = sourceMeetingID};
  // Checked after trimming, so "abc " to "abc" is refused as a rule that changes nothing. An empty
  // project ID has become none by now and is refused for a rule that is not global.
  validateCorrectionRule(rule);
  write([&](Transaction& transaction) { insertRecord(transaction, rule); });
  return rule;
}

// Trims and checks the edit like a new rule. The project of a global rule may be dropped after the
// check, since the check asks for a project only when the rule is not global.
void AppDatabase::updateCorrectionRule(CorrectionRuleRecord rule, const QDateTime& now) const {
  rule.fromText = text::trimmed(rule.fromText);
  rule.toText = text::trimmed(rule.toText);
  validateCorrectionRule(rule);
  if (rule.isGlobal)
    rule.projectID.reset();
  rule.updatedAt = now;
  write([&](Transaction& transaction) {
    requireSameDeletion(transaction, rule);
    updateRecord(transaction, rule);
  });
}

void AppDatabase::deleteCorrectionRule(const QString& ruleID, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    softDeleteLibraryRow(transaction, LibraryTable::correctionRule, ruleID, now);
  });
}

// Both texts must be present and different, and a rule that is not global needs a project. The
// comparison minds case, so "qt" to "Qt" is a valid rule. Texts are expected to be trimmed
// already.
void AppDatabase::validateCorrectionRule(const CorrectionRuleRecord& rule) {
  if (rule.fromText.isEmpty() || rule.toText.isEmpty() || rule.fromText == rule.toText ||
      (!rule.isGlobal && !hasProject(rule.projectID)))
    refuse(LibraryStoreError::Case::invalidRule);
}

// Keeps the row and stamps both times with the same moment. An unknown ID changes nothing and
// raises no error, and deleting a row again moves its deletion time to the later moment.
void AppDatabase::softDeleteLibraryRow(Transaction& transaction, LibraryTable table,
                                       const QString& rowID, const QDateTime& now) {
  transaction.execute(QStringLiteral("UPDATE ") + tableName(table) +
                          QStringLiteral(" SET deletedAt = ?, updatedAt = ? WHERE id = ?"),
                      now, now, rowID);
}

}  // namespace tov
