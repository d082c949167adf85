#pragma once

// Rows of a project's library as the library store and the knowledge review both write
// them. Internal to TovStore; every function runs inside its caller's write transaction.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tov {

class Transaction;
struct PersonRecord;
enum class MentionOrigin;

namespace library {

// The form in which two texts are the same name, task, title or wrong form: their
// normalized keys, compared as canonically equivalent.
[[nodiscard]] QString comparableKey(QStringView text);

// A person of `projectID` with a new id, not yet normalised or inserted.
[[nodiscard]] PersonRecord newPerson(const QString& deviceID, const QString& projectID,
                                     const QString& name, const QStringList& aliases,
                                     const QString& role, const QString& organization,
                                     const QString& note, const QDateTime& now);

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

// The one alive person of the project whose name or alias has the owner's key; nothing
// when the key is empty, or no person or several have it.
[[nodiscard]] std::optional<QString> matchOwner(Transaction& transaction, const QString& projectID,
                                                const QString& ownerText);

}  // namespace library
}  // namespace tov
