#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/LibraryRows.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/RecordOperations.h"

#include <QSet>

namespace tov {

namespace {

PersonRecord requirePerson(Transaction& transaction, const QString& personID) {
  auto person = fetchRecord<PersonRecord>(transaction, personID);
  if (!person)
    throw LibraryStoreError(LibraryStoreError::Case::notFound);
  return std::move(*person);
}

void removeMentionsOf(Transaction& transaction, const QString& personID) {
  deleteRecords<PersonMentionRecord>(transaction, QStringLiteral("personID = ?"), personID);
}

} // namespace

void AppDatabase::normalizePerson(PersonRecord& person) {
  person.name = text::trimmed(person.name);
  if (person.name.isEmpty())
    throw LibraryStoreError(LibraryStoreError::Case::emptyText);
  // An empty key (a name or alias of punctuation only) is a key like any other.
  QSet<QString> seen{library::comparableKey(person.name)};
  QStringList aliases;
  for (const QString& alias : std::as_const(person.aliases)) {
    QString trimmed = text::trimmed(alias);
    if (trimmed.isEmpty())
      continue;
    const QString key = library::comparableKey(trimmed);
    if (seen.contains(key))
      continue;
    seen.insert(key);
    aliases.append(std::move(trimmed));
  }
  person.aliases = std::move(aliases);
}

// A new person, normalised. The project is not checked.
PersonRecord AppDatabase::createPerson(const QString& projectID, const QString& name,
                                       const QStringList& aliases, const QString& role,
                                       const QString& organization, const QString& note,
                                       const QDateTime& now) const {
  PersonRecord person =
      library::newPerson(m_deviceID, projectID, name, aliases, role, organization, note, now);
  normalizePerson(person);
  write([&](Transaction& transaction) { insertRecord(transaction, person); });
  return person;
}

// Writes the normalised edit; the stored project and deletion time stay. notFound when
// no row has the id.
void AppDatabase::updatePerson(PersonRecord person, const QDateTime& now) const {
  normalizePerson(person);
  person.updatedAt = now;
  write([&](Transaction& transaction) {
    const PersonRecord stored = requirePerson(transaction, person.id);
    // An edit never moves a person to another project, nor deletes or revives one.
    person.projectID = stored.projectID;
    person.deletedAt = stored.deletedAt;
    updateRecord(transaction, person);
  });
}

// Soft-deletes the person, removes its mentions and unlinks the todos it owned (their
// owner text stays). notFound when no row has the id.
void AppDatabase::deletePerson(const QString& personID, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    PersonRecord person = requirePerson(transaction, personID);
    removeMentionsOf(transaction, personID);
    transaction.execute(
        QStringLiteral(
            "UPDATE todo SET ownerPersonID = NULL, updatedAt = ? WHERE ownerPersonID = ?"),
        now, personID);
    person.deletedAt = now;
    person.updatedAt = now;
    updateRecord(transaction, person);
  });
}

// Moves the second person into the first: its name and aliases become aliases, empty
// role, organization and note are filled, mentions and owned todos move, and it is
// soft-deleted. notFound for a missing or deleted party, equal ids or two projects.
PersonRecord AppDatabase::mergePerson(const QString& keptID, const QString& mergedID,
                                      const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    PersonRecord kept = requirePerson(transaction, keptID);
    PersonRecord merged = requirePerson(transaction, mergedID);
    if (kept.id == merged.id || kept.projectID != merged.projectID || kept.deletedAt ||
        merged.deletedAt)
      throw LibraryStoreError(LibraryStoreError::Case::notFound);

    kept.aliases << merged.name << merged.aliases;
    for (auto field : {&PersonRecord::role, &PersonRecord::organization, &PersonRecord::note}) {
      if ((kept.*field).isEmpty())
        kept.*field = merged.*field;
    }
    normalizePerson(kept);
    kept.updatedAt = now;
    updateRecord(transaction, kept);

    // Where both were mentioned, the kept person's mention (and its origin) stays.
    transaction.execute(QStringLiteral("UPDATE OR IGNORE personMention SET personID = ?, "
                                       "updatedAt = ? WHERE personID = ?"),
                        kept.id, now, merged.id);
    removeMentionsOf(transaction, merged.id);
    transaction.execute(
        QStringLiteral("UPDATE todo SET ownerPersonID = ?, updatedAt = ? WHERE ownerPersonID = ?"),
        kept.id, now, merged.id);

    merged.deletedAt = now;
    merged.updatedAt = now;
    updateRecord(transaction, merged);
    return kept;
  });
}

// A new person of the source's project, taking the aliases with its keys from the source
// and the source's mentions of `meetingIDs` and ownership of `todoIDs`. Returns the new
// person. notFound when no source row exists; emptyText for a blank name.
PersonRecord AppDatabase::splitPerson(const QString& sourceID, const QString& name,
                                      const QStringList& aliases, const QStringList& meetingIDs,
                                      const QStringList& todoIDs, const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    PersonRecord source = requirePerson(transaction, sourceID);
    PersonRecord split =
        library::newPerson(m_deviceID, source.projectID, name, aliases, {}, {}, {}, now);
    normalizePerson(split);
    insertRecord(transaction, split);

    QSet<QString> movedKeys{library::comparableKey(name)};
    for (const QString& alias : aliases)
      movedKeys.insert(library::comparableKey(alias));
    source.aliases.removeIf(
        [&](const QString& alias) { return movedKeys.contains(library::comparableKey(alias)); });
    source.updatedAt = now;
    updateRecord(transaction, source);

    for (const QString& meetingID : meetingIDs)
      transaction.execute(QStringLiteral("UPDATE personMention SET personID = ?, updatedAt = ? "
                                         "WHERE personID = ? AND meetingID = ?"),
                          split.id, now, source.id, meetingID);
    for (const QString& todoID : todoIDs)
      transaction.execute(QStringLiteral("UPDATE todo SET ownerPersonID = ?, updatedAt = ? "
                                         "WHERE id = ? AND ownerPersonID = ?"),
                          split.id, now, todoID, source.id);
    return split;
  });
}

// Links the person with the meeting unless it already is (the first origin stays).
void AppDatabase::addPersonMention(const QString& personID, const QString& meetingID,
                                   MentionOrigin origin, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    library::insertMention(transaction, m_deviceID, personID, meetingID, origin, now);
  });
}

// Puts the keys of the name and the aliases on the project's ignore list; returns the ids
// of the rows added (keys already there and empty keys add none).
QStringList AppDatabase::addPersonIgnores(const QString& projectID, const QString& name,
                                          const QStringList& aliases, const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    return library::insertPersonIgnores(transaction, m_deviceID, projectID, name, aliases, now);
  });
}

// The meetings the person is mentioned in, newest first, deleted meetings included.
QStringList AppDatabase::fetchPersonMeetingIDs(const QString& personID) const {
  return read([&](Transaction& transaction) {
    return transaction.queryTexts(
        QStringLiteral(
            "SELECT m.meetingID FROM personMention m JOIN meeting g ON g.id = m.meetingID\n"
            "WHERE m.personID = ? ORDER BY g.startedAt DESC, g.id"),
        personID);
  });
}

// Person id -> meetings, oldest first, of the project's live people in live meetings.
QHash<QString, QStringList> AppDatabase::fetchPersonMeetingMap(const QString& projectID) const {
  return read([&](Transaction& transaction) {
    Statement rows = transaction.query(
        QStringLiteral("SELECT pm.personID, pm.meetingID FROM personMention pm\n"
                       "JOIN person p ON p.id = pm.personID JOIN meeting m ON m.id = pm.meetingID\n"
                       "WHERE p.projectID = ? AND p.deletedAt IS NULL AND m.deletedAt IS NULL\n"
                       "ORDER BY m.startedAt, m.id"),
        projectID);
    QHash<QString, QStringList> meetings;
    while (rows.step()) {
      QStringList& list = meetings[rows.text(0)];
      const QString meetingID = rows.text(1);
      if (!list.contains(meetingID))
        list.append(meetingID);
    }
    return meetings;
  });
}

QList<PersonRecord> store::loadProjectPeople(Transaction& transaction, const QString& projectID) {
  return fetchRecordsWhere<PersonRecord>(
      transaction, QStringLiteral("projectID = ? AND deletedAt IS NULL ORDER BY name, id"),
      projectID);
}

QList<LibraryPerson> store::loadLibraryPeople(Transaction& transaction, const QString& projectID) {
  QList<LibraryPerson> people;
  for (PersonRecord& person : store::loadProjectPeople(transaction, projectID))
    people.append({std::move(person.id), std::move(person.name), std::move(person.aliases)});
  return people;
}

} // namespace tov
