/*
 * Builds and inserts the people, mention and ignore rows of a project's library, and finds the
 * person an owner text names. Names are compared by normalized key, while the ignore rows also
 * keep the text as given. The inserts skip a row that is already there and return only the ids of
 * rows they added, so a caller can tell its own rows from older ones.
 */
#include "TovStore/LibraryRows.h"

#include "TovCore/SedimentKey.h"
#include "TovCore/SedimentMatcher.h"
#include "TovStore/AppDatabase.h"
#include "TovStore/PersonRecord.h"
#include "TovStore/RecordID.h"
#include "TovStore/RecordOperations.h"

namespace tov::library {

QString comparableKey(QStringView text) {
  return SedimentKey::comparable(SedimentKey::make(text));
}

PersonRecord newPerson(const QString& deviceID, const QString& projectID, const QString& name,
                       const QStringList& aliases, const QString& role, const QString& organization,
                       const QString& note, const QDateTime& now) {
  // Both times are the same `now` and deletedAt is empty, so the person starts out live. The id is
  // set here, before a row exists.
  return PersonRecord{.id = newRecordID(),
                      .createdAt = now,
                      .updatedAt = now,
                      .deletedAt = std::nullopt,
                      .deviceID = deviceID,
                      .projectID = projectID,
                      .name = name,
                      .aliases = aliases,
                      .role = role,
                      .organization = organization,
                      .note = note};
}

std::optional<QString> insertMention(Transaction& transaction, const QString& deviceID,
                                     const QString& personID, const QString& meetingID,
                                     MentionOrigin origin, const QDateTime& now) {
  const PersonMentionRecord mention{.id = newRecordID(),
                                    .createdAt = now,
                                    .updatedAt = now,
                                    .deletedAt = std::nullopt,
                                    .deviceID = deviceID,
                                    .personID = personID,
                                    .meetingID = meetingID,
                                    .origin = origin};
  // When the insert is passed over, the new id belongs to no row, so it must not reach the caller.
  if (!insertRecordOrIgnore(transaction, mention))
    return std::nullopt;
  return mention.id;
}

QStringList insertPersonIgnores(Transaction& transaction, const QString& deviceID,
                                const QString& projectID, const QString& name,
                                const QStringList& aliases, const QDateTime& now) {
  QStringList added;
  const auto ignore = [&](const QString& text) {
    const QString key = SedimentKey::make(text);
    // A text that normalizes to nothing names nobody, so it gets no row.
    if (key.isEmpty())
      return;
    const PersonIgnoreRecord row{.id = newRecordID(),
                                 .createdAt = now,
                                 .updatedAt = now,
                                 .deletedAt = std::nullopt,
                                 .deviceID = deviceID,
                                 .projectID = projectID,
                                 .key = key,
                                 .name = text};
    // A repeated key adds no id: on an empty list, a name and two aliases, one of them with the
    // name's key, give two ids, not three.
    if (insertRecordOrIgnore(transaction, row))
      added.append(row.id);
  };
  // The name goes first, so its spelling is the one kept when an alias shares its key.
  ignore(name);
  for (const QString& alias : aliases)
    ignore(alias);
  return added;
}

std::optional<QString> matchOwner(Transaction& transaction, const QString& projectID,
                                  const QString& ownerText) {
  // Checked before the people are loaded, so an owner text without a key costs no read.
  if (SedimentKey::make(ownerText).isEmpty())
    return std::nullopt;
  // The people are read through the caller's transaction, so those it has already inserted can
  // match too.
  return SedimentMatcher::uniquePersonID(ownerText,
                                         AppDatabase::loadLibraryPeople(transaction, projectID));
}

}  // namespace tov::library
