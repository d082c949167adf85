/*
 * Builds library rows and inserts them under one set of rules for trimming, refusal and
 * duplicates. The builders work in memory and throw before their row can reach the database; the
 * insert functions then look for an equal row or a matching person and write through the caller's
 * transaction. Nothing here begins or commits that transaction, so a lookup and the insert that
 * depends on it belong to the same one. Texts are matched by normalized key, not by spelling.
 */
#include "TovStore/Records/LibraryRows.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/RecordID.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Records/TodoRecord.h"

namespace tov::library {

// Comparing QStrings with == goes by code units, so an "é" stored as one character differs from an
// "e" followed by a combining accent. The second step brings such keys to one form, which makes ==
// on the results valid.
QString comparableKey(QStringView text) {
  return SedimentKey::comparable(SedimentKey::make(text));
}

// Unlike the other builders, it keeps the texts exactly as given and refuses nothing, not even an
// empty name; the caller has to do both.
PersonRecord newPerson(const QString& deviceID, const QString& projectID, const QString& name,
                       const QStringList& aliases, const QString& role, const QString& organization,
                       const QString& note, const QDateTime& now) {
  return withOrigin({deviceID, now}, PersonRecord{.projectID = projectID,
                                                  .name = name,
                                                  .aliases = aliases,
                                                  .role = role,
                                                  .organization = organization,
                                                  .note = note});
}

std::optional<QString> meetingProjectID(Transaction& transaction, const QString& meetingID) {
  Statement meeting =
      transaction.query(QStringLiteral("SELECT projectID FROM meeting WHERE id = ?"), meetingID);
  if (!meeting.step())
    return std::nullopt;
  // Having a value here means only that the meeting row exists. The text may still be empty, which
  // is what hasProject tests for.
  return meeting.text(0);
}

bool hasProject(const std::optional<QString>& projectID) {
  return projectID && !projectID->isEmpty();
}

namespace {

// Being noreturn, it ends the calling builder, so code after a failed check runs only for accepted
// values.
[[noreturn]] void refuse(LibraryStoreError::Case reason) {
  throw LibraryStoreError(reason);
}

} // namespace

TodoRecord newTodo(const QString& deviceID, const QString& projectID, const QString& task,
                   const QString& ownerText, const QString& dueText,
                   const QList<TodoSubtask>& subtasks, const QString& note,
                   const std::optional<QString>& sourceMeetingID, const QString& sourceTimeText,
                   const QDateTime& now) {
  // The owner person stays unset because matching it needs the database; insertTodo does that. The
  // due text, note and source time are stored untrimmed.
  TodoRecord todo = withOrigin({deviceID, now}, TodoRecord{.projectID = projectID,
                                                           .task = text::trimmed(task),
                                                           .ownerText = text::trimmed(ownerText),
                                                           .ownerPersonID = std::nullopt,
                                                           .dueText = dueText,
                                                           .status = TodoStatus::open,
                                                           .completedAt = std::nullopt,
                                                           .subtasks = subtasks,
                                                           .note = note,
                                                           .sourceMeetingID = sourceMeetingID,
                                                           .sourceTimeText = sourceTimeText});
  // Tested after trimming: "  Call  " is kept as "Call", while "   " is refused.
  if (todo.task.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  return todo;
}

LearningCardRecord newCard(const QString& deviceID, const QString& projectID, LearningCardType type,
                           const QString& title, const QString& summary, const QString& holder,
                           const QString& reusableLine, const QStringList& tags,
                           const std::optional<QString>& sourceMeetingID,
                           const QString& sourceTimeText, const QDateTime& now) {
  // Only the title is trimmed and required; the other texts may be empty. Line breaks are not in
  // this trim set, so a title keeps those at its ends.
  LearningCardRecord card = withOrigin(
      {deviceID, now}, LearningCardRecord{.projectID = projectID,
                                          .type = type,
                                          .title = text::trimmed(title, text::TrimSet::whitespace),
                                          .summary = summary,
                                          .holder = holder,
                                          .reusableLine = reusableLine,
                                          .tags = tags,
                                          .sourceMeetingID = sourceMeetingID,
                                          .sourceTimeText = sourceTimeText});
  if (card.title.isEmpty())
    refuse(LibraryStoreError::Case::emptyText);
  return card;
}

HotwordRecord newHotword(const QString& deviceID, const std::optional<QString>& projectID,
                         HotwordCategory category, const QString& term, bool isGlobal,
                         const std::optional<QString>& sourceMeetingID, const QDateTime& now) {
  // A project id passed along with isGlobal is dropped, which keeps the rule that a global row has
  // no project.
  HotwordRecord hotword =
      withOrigin({deviceID, now}, HotwordRecord{.projectID = isGlobal ? std::nullopt : projectID,
                                                .isGlobal = isGlobal,
                                                .category = category,
                                                .term = text::trimmed(term),
                                                .sourceMeetingID = sourceMeetingID});
  // One case covers two refusals: an empty term, and a project hotword whose project id is absent
  // or empty. It is tested before the category, so a blank term in the people category reports
  // emptyText.
  if (hotword.term.isEmpty() || (!isGlobal && !hasProject(projectID)))
    refuse(LibraryStoreError::Case::emptyText);
  if (category == HotwordCategory::people)
    refuse(LibraryStoreError::Case::invalidCategory);
  return hotword;
}

CorrectionRuleRecord newRule(const QString& deviceID, const std::optional<QString>& projectID,
                             const QString& fromText, const QString& toText, bool isGlobal,
                             const std::optional<QString>& sourceMeetingID, const QDateTime& now) {
  // An empty project id is turned into an absent one, so the validation below sees a single form
  // of "no project" and an empty string is never stored.
  CorrectionRuleRecord rule =
      withOrigin({deviceID, now},
                 CorrectionRuleRecord{.projectID = isGlobal || !hasProject(projectID) ? std::nullopt
                                                                                      : projectID,
                                      .isGlobal = isGlobal,
                                      .fromText = text::trimmed(fromText),
                                      .toText = text::trimmed(toText),
                                      .enabled = true,
                                      .sourceMeetingID = sourceMeetingID});
  // Runs on the finished record because the rules hold for trimmed texts: "a " and "a" differ as
  // passed in but are equal once trimmed, and a rule may not replace a text with itself.
  store::validateCorrectionRule(rule);
  return rule;
}

void insertTodo(Transaction& transaction, TodoRecord& todo) {
  todo.ownerPersonID = matchOwner(transaction, todo.projectID, todo.ownerText);
  insertRecord(transaction, todo);
}

// When an equal hotword exists, the caller gets that row with its own id and spelling, and the one
// passed in is discarded without updating it. Callers should therefore go on with the returned
// record, not with their argument.
std::pair<HotwordRecord, bool> insertHotwordUnlessThere(Transaction& transaction,
                                                        const HotwordRecord& hotword) {
  if (auto existing = findEqualHotword(transaction, hotword.isGlobal, hotword.projectID,
                                       hotword.category, hotword.term))
    return {std::move(*existing), false};
  insertRecord(transaction, hotword);
  return {hotword, true};
}

std::optional<HotwordRecord> findEqualHotword(Transaction& transaction, bool isGlobal,
                                              const std::optional<QString>& projectID,
                                              HotwordCategory category, const QString& term,
                                              const QString& exceptID) {
  // The normalized key is not a column, so the whole scope is loaded and compared in memory. The
  // scopes are separate: a global word does not block the same word in a project. Ordering by
  // createdAt, then id, makes the oldest row win if several are equal. Excluding exceptID lets a
  // stored hotword be checked against the others without finding itself.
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
  // The category is part of the key, so the same term in another category is no duplicate. Both
  // sides must go through the same two functions for the comparison to hold.
  const QString key = comparableKey(SedimentMatcher::hotwordKey(category, term));
  for (const HotwordRecord& hotword : scope)
    if (comparableKey(SedimentMatcher::hotwordKey(hotword.category, hotword.term)) == key)
      return hotword;
  return std::nullopt;
}

std::optional<QString> insertMention(Transaction& transaction, const QString& deviceID,
                                     const QString& personID, const QString& meetingID,
                                     MentionOrigin origin, const QDateTime& now) {
  const PersonMentionRecord mention = withOrigin(
      {deviceID, now},
      PersonMentionRecord{.personID = personID, .meetingID = meetingID, .origin = origin});
  // The record has drawn a new id even if the insert is ignored. Returning it then would name a
  // row that does not exist, hence nothing. A link already there keeps its own origin.
  if (!insertRecordOrIgnore(transaction, mention))
    return std::nullopt;
  return mention.id;
}

QStringList insertPersonIgnores(Transaction& transaction, const QString& deviceID,
                                const QString& projectID, const QString& name,
                                const QStringList& aliases, const QDateTime& now) {
  QStringList added;
  const auto ignore = [&](const QString& text) {
    // The row stores this key for matching and the text as written for its name. A text with
    // nothing left after normalization is skipped, since an empty key identifies nobody.
    const QString key = SedimentKey::make(text);
    if (key.isEmpty())
      return;
    const PersonIgnoreRecord row = withOrigin(
        {deviceID, now}, PersonIgnoreRecord{.projectID = projectID, .key = key, .name = text});
    // Only rows this call added are reported. If one of two aliases has the same key as the name,
    // the name's row is already there, and the result holds at most two ids.
    if (insertRecordOrIgnore(transaction, row))
      added.append(row.id);
  };
  ignore(name);
  for (const QString& alias : aliases)
    ignore(alias);
  return added;
}

std::optional<QString> matchOwner(Transaction& transaction, const QString& projectID,
                                  const QString& ownerText) {
  if (SedimentKey::make(ownerText).isEmpty())
    return std::nullopt;
  return SedimentMatcher::uniquePersonID(ownerText,
                                         store::loadLibraryPeople(transaction, projectID));
}

} // namespace tov::library
