#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/LibraryRows.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

[[noreturn]] void refuse(LibraryStoreError::Case reason) {
  throw LibraryStoreError(reason);
}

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
  const auto stored = fetchRecord<Record>(transaction, edit.id);
  if (stored && stored->deletedAt != edit.deletedAt)
    refuse(LibraryStoreError::Case::notFound);
}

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

} // namespace

// A new open todo; its owner person is the one live person of the project whose name or
// alias has the owner's key. emptyText for a blank task.
TodoRecord AppDatabase::createTodo(const QString& projectID, const QString& task,
                                   const QString& ownerText, const QString& dueText,
                                   const QList<TodoSubtask>& subtasks, const QString& note,
                                   const std::optional<QString>& sourceMeetingID,
                                   const QString& sourceTimeText, const QDateTime& now) const {
  TodoRecord todo = library::newTodo(m_deviceID, projectID, task, ownerText, dueText, subtasks,
                                     note, sourceMeetingID, sourceTimeText, now);
  write([&](Transaction& transaction) { library::insertTodo(transaction, todo); });
  return todo;
}

// Writes the edit; project, status, completion and deletion stay as stored, blank subtasks
// go, and the owner person is matched again only when the owner text changed. emptyText,
// notFound.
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
    todo.ownerPersonID = todo.ownerText == stored.ownerText
                             ? stored.ownerPersonID
                             : library::matchOwner(transaction, stored.projectID, todo.ownerText);
    updateRecord(transaction, todo);
  });
}

// Ticks the todo off (completed now, also when it was done) or opens it again. notFound.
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
    store::softDeleteLibraryRow(transaction, LibraryTable::todo, todoID, now);
  });
}

// emptyText when the title is blank once spaces and tabs are trimmed.
LearningCardRecord
AppDatabase::createLearningCard(const QString& projectID, LearningCardType type,
                                const QString& title, const QString& summary, const QString& holder,
                                const QString& reusableLine, const QStringList& tags,
                                const std::optional<QString>& sourceMeetingID,
                                const QString& sourceTimeText, const QDateTime& now) const {
  const LearningCardRecord card =
      library::newCard(m_deviceID, projectID, type, title, summary, holder, reusableLine, tags,
                       sourceMeetingID, sourceTimeText, now);
  write([&](Transaction& transaction) { insertRecord(transaction, card); });
  return card;
}

// Project and deletion stay as stored. emptyText, notFound.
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
    store::softDeleteLibraryRow(transaction, LibraryTable::learningCard, cardID, now);
  });
}

HotwordRecord AppDatabase::createHotword(const std::optional<QString>& projectID,
                                         HotwordCategory category, const QString& term,
                                         bool isGlobal,
                                         const std::optional<QString>& sourceMeetingID,
                                         const QDateTime& now) const {
  const HotwordRecord hotword =
      library::newHotword(m_deviceID, projectID, category, term, isGlobal, sourceMeetingID, now);
  return write([&](Transaction& transaction) {
    return library::insertHotwordUnlessThere(transaction, hotword).first;
  });
}

// Writes the edit and returns it; a global edit that repeats another live global
// hotword is dropped, its row soft-deleted, and the other one returned. The edit must
// carry the deletion time the row has (an old copy cannot revive a row deleted
// meanwhile): notFound otherwise, RecordError when no row has the id. emptyText,
// invalidCategory.
HotwordRecord AppDatabase::updateHotword(HotwordRecord hotword, const QDateTime& now) const {
  hotword.term = text::trimmed(hotword.term);
  if (hotword.term.isEmpty() || (!hotword.isGlobal && !library::hasProject(hotword.projectID)))
    refuse(LibraryStoreError::Case::emptyText);
  if (hotword.category == HotwordCategory::people)
    refuse(LibraryStoreError::Case::invalidCategory);
  if (hotword.isGlobal)
    hotword.projectID.reset();
  hotword.updatedAt = now;
  return write([&](Transaction& transaction) {
    requireSameDeletion(transaction, hotword);
    if (hotword.isGlobal) {
      if (auto existing = library::findEqualHotword(transaction, true, std::nullopt,
                                                    hotword.category, hotword.term, hotword.id)) {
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
    store::softDeleteLibraryRow(transaction, LibraryTable::hotword, hotwordID, now);
  });
}

// A new enabled rule with both texts trimmed; duplicates are allowed. invalidRule.
CorrectionRuleRecord AppDatabase::createCorrectionRule(
    const std::optional<QString>& projectID, const QString& fromText, const QString& toText,
    bool isGlobal, const std::optional<QString>& sourceMeetingID, const QDateTime& now) const {
  const CorrectionRuleRecord rule =
      library::newRule(m_deviceID, projectID, fromText, toText, isGlobal, sourceMeetingID, now);
  write([&](Transaction& transaction) { insertRecord(transaction, rule); });
  return rule;
}

// Writes the trimmed edit, its enabled flag included. Deletion as updateHotword().
// invalidRule.
void AppDatabase::updateCorrectionRule(CorrectionRuleRecord rule, const QDateTime& now) const {
  rule.fromText = text::trimmed(rule.fromText);
  rule.toText = text::trimmed(rule.toText);
  store::validateCorrectionRule(rule);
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
    store::softDeleteLibraryRow(transaction, LibraryTable::correctionRule, ruleID, now);
  });
}

void store::validateCorrectionRule(const CorrectionRuleRecord& rule) {
  if (rule.fromText.isEmpty() || rule.toText.isEmpty() || rule.fromText == rule.toText ||
      (!rule.isGlobal && !library::hasProject(rule.projectID)))
    refuse(LibraryStoreError::Case::invalidRule);
}

void store::softDeleteLibraryRow(Transaction& transaction, LibraryTable table, const QString& rowID,
                                 const QDateTime& now) {
  transaction.execute(QStringLiteral("UPDATE ") + tableName(table) +
                          QStringLiteral(" SET deletedAt = ?, updatedAt = ? WHERE id = ?"),
                      now, now, rowID);
}

} // namespace tov
