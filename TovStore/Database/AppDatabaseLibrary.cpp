#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Text.h"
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
    softDeleteLibraryRow(transaction, LibraryTable::hotword, hotwordID, now);
  });
}

CorrectionRuleRecord AppDatabase::createCorrectionRule(
    const std::optional<QString>& projectID, const QString& fromText, const QString& toText,
    bool isGlobal, const std::optional<QString>& sourceMeetingID, const QDateTime& now) const {
  const CorrectionRuleRecord rule =
      library::newRule(m_deviceID, projectID, fromText, toText, isGlobal, sourceMeetingID, now);
  write([&](Transaction& transaction) { insertRecord(transaction, rule); });
  return rule;
}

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

void AppDatabase::validateCorrectionRule(const CorrectionRuleRecord& rule) {
  if (rule.fromText.isEmpty() || rule.toText.isEmpty() || rule.fromText == rule.toText ||
      (!rule.isGlobal && !library::hasProject(rule.projectID)))
    refuse(LibraryStoreError::Case::invalidRule);
}

void AppDatabase::softDeleteLibraryRow(Transaction& transaction, LibraryTable table,
                                       const QString& rowID, const QDateTime& now) {
  transaction.execute(QStringLiteral("UPDATE ") + tableName(table) +
                          QStringLiteral(" SET deletedAt = ?, updatedAt = ? WHERE id = ?"),
                      now, now, rowID);
}

} // namespace tov
