#pragma once

// Rows of a project's library as the library store and the knowledge review both write
// them. Internal to TovStore; every function runs inside its caller's write transaction.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QList>

#include <optional>
#include <utility>

namespace tov {

class Transaction;
struct CorrectionRuleRecord;
struct HotwordRecord;
struct LearningCardRecord;
struct PersonRecord;
struct TodoRecord;
struct TodoSubtask;
enum class HotwordCategory;
enum class LearningCardType;
enum class MentionOrigin;

namespace library {

// The form in which two texts are the same name, task, title or wrong form: their
// normalized keys, compared as canonically equivalent.
[[nodiscard]] QString comparableKey(QStringView text);

// The project of the meeting row with the id, deleted or not; nothing without a row.
[[nodiscard]] std::optional<QString> meetingProjectID(Transaction& transaction,
                                                      const QString& meetingID);

// A project id that names a project: present and not empty.
[[nodiscard]] bool hasProject(const std::optional<QString>& projectID);

// A person of `projectID` with a new id, not yet normalised or inserted.
[[nodiscard]] PersonRecord newPerson(const QString& deviceID, const QString& projectID,
                                     const QString& name, const QStringList& aliases,
                                     const QString& role, const QString& organization,
                                     const QString& note, const QDateTime& now);

// New rows of the library, trimmed and checked as the library's own create operations do
// (LibraryStoreError when refused), with a new id; not yet inserted.

// The task and owner text trimmed; an open todo without owner person.
[[nodiscard]] TodoRecord newTodo(const QString& deviceID, const QString& projectID,
                                 const QString& task, const QString& ownerText,
                                 const QString& dueText, const QList<TodoSubtask>& subtasks,
                                 const QString& note, const std::optional<QString>& sourceMeetingID,
                                 const QString& sourceTimeText, const QDateTime& now);
// The title trimmed of spaces and tabs only.
[[nodiscard]] LearningCardRecord newCard(const QString& deviceID, const QString& projectID,
                                         LearningCardType type, const QString& title,
                                         const QString& summary, const QString& holder,
                                         const QString& reusableLine, const QStringList& tags,
                                         const std::optional<QString>& sourceMeetingID,
                                         const QString& sourceTimeText, const QDateTime& now);
// The term trimmed; a global hotword has no project.
[[nodiscard]] HotwordRecord newHotword(const QString& deviceID,
                                       const std::optional<QString>& projectID,
                                       HotwordCategory category, const QString& term, bool isGlobal,
                                       const std::optional<QString>& sourceMeetingID,
                                       const QDateTime& now);
// Both texts trimmed, enabled; a global rule has no project.
[[nodiscard]] CorrectionRuleRecord
newRule(const QString& deviceID, const std::optional<QString>& projectID, const QString& fromText,
        const QString& toText, bool isGlobal, const std::optional<QString>& sourceMeetingID,
        const QDateTime& now);

// Inserts the todo, its owner person matched among its project's people first.
void insertTodo(Transaction& transaction, TodoRecord& todo);
// Inserts the hotword unless a live hotword of its scope (the global ones, or its
// project's) has its category and normalized term. Returns the hotword that stands for it
// and whether it is the new one.
std::pair<HotwordRecord, bool> insertHotwordUnlessThere(Transaction& transaction,
                                                        const HotwordRecord& hotword);
// The live hotword of the scope with the key of `category` and `term`, other than
// `exceptID`.
[[nodiscard]] std::optional<HotwordRecord>
findEqualHotword(Transaction& transaction, bool isGlobal, const std::optional<QString>& projectID,
                 HotwordCategory category, const QString& term, const QString& exceptID = {});

// Links the person with the meeting unless it already is; the id of the row added, or
// nothing when the link was there.
std::optional<QString> insertMention(Transaction& transaction, const QString& deviceID,
                                     const QString& personID, const QString& meetingID,
                                     MentionOrigin origin, const QDateTime& now);

// Puts the keys of `name`, then of each alias, on the project's ignore list (empty keys
// and keys already there are passed over); the ids of the rows added, in order.
QStringList insertPersonIgnores(Transaction& transaction, const QString& deviceID,
                                const QString& projectID, const QString& name,
                                const QStringList& aliases, const QDateTime& now);

// The one live person of the project whose name or alias has the owner's key; nothing
// when the key is empty, or no person or several have it.
[[nodiscard]] std::optional<QString> matchOwner(Transaction& transaction, const QString& projectID,
                                                const QString& ownerText);

} // namespace library
} // namespace tov
